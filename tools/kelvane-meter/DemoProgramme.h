#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/kelvane-meter/AudioInput.h"

namespace kelvane::meter_tool {

// One passage of the built-in demonstration programme.
struct DemoPassage {
  const char* title;
  double startSeconds;
  double endSeconds;
};

// About 20 s at 48 kHz stereo, made in code: a sine, noise, a left-only passage,
// an out-of-phase passage, a quiet passage and silence. Deterministic, sample for sample.
const std::vector<DemoPassage>& DemoPassages();
std::unique_ptr<AudioInput> MakeDemoProgramme();

}  // namespace kelvane::meter_tool
