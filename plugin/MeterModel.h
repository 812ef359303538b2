#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/PublishedReadings.h"

namespace kelvane {

// What the editor meets of the meter, and all it meets: the readings the audio side publishes,
// the reset request it takes at its next block, and the Float setting only the editor reads.
// The plug-in owns one for its whole life and hands it to every editor it opens, so the
// measurements and the setting outlive the editor's windows.
struct MeterModel {
  std::atomic<uint8_t> resetRequested{0};  // 1 = the editor asked for a reset not yet taken
  bool floatScale = true;                  // the editor's "Float" box; editor thread only
  PublishedReadings publishedReadings;     // the readings the editor copies each frame
};

}  // namespace kelvane
