// A command-line VST3 host on JUCE: loads the bundle the way a JUCE-based DAW does and fails
// (exit code 1, one line per failed check) on any difference from what hosts rely on.
// It is a real JUCEApplication so that editor windows can be opened from it under Xvfb.
#include <cstdio>

#include "JuceHostChecks.h"

namespace {

class JuceHostApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "kelvane_juce_host"; }
  const juce::String getApplicationVersion() override { return "1"; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String&) override {
    const auto args = getCommandLineParameterArray();
    if (args.size() != 1) {
      std::fprintf(stderr, "usage: kelvane_juce_host <path/to/KelvaneMeter.vst3>\n");
      setApplicationReturnValue(2);
      quit();
      return;
    }
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    kelvane::hosts::CheckLog log;
    kelvane::hosts::RunJuceHostChecks(bundle, log);
    std::printf("%d checks, %d failed\n", log.Checks(), log.Failures());
    std::fflush(stdout);
    setApplicationReturnValue(log.Failures() == 0 ? 0 : 1);
    quit();
  }

  void shutdown() override {}
  void anotherInstanceStarted(const juce::String&) override {}
};

}  // namespace

START_JUCE_APPLICATION(JuceHostApplication)
