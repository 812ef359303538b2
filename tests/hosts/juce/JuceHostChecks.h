#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvane::hosts {

// Collects check results: every failure is printed as it happens, with what was seen.
class CheckLog {
 public:
  bool Check(bool ok, const juce::String& what);
  void Section(const juce::String& name);
  int Failures() const { return failures_; }
  int Checks() const { return checks_; }

 private:
  juce::String section_;
  int failures_ = 0;
  int checks_ = 0;
};

// Scans the bundle, instantiates its class and runs everything a DAW relies on.
void RunJuceHostChecks(const juce::File& bundle, CheckLog& log);

}  // namespace kelvane::hosts
