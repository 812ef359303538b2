// The editor in a JUCE host on X11: loads the bundle with JUCE's VST3 hosting, plays a test
// tone through the plug-in on an audio thread, shows the plug-in's editor in a top-level window
// and answers commands on stdin with one status line each. window_test.py drives it, takes
// screenshots (ImageMagick import) and presses with xdotool.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

// Hosts the plug-in on three threads: the message thread owns the editor and its window, an audio
// thread feeds it blocks of sine, and an input thread waits on stdin and passes each line to the
// message thread, where Handle acts on it. initialise prepares the plug-in before either thread
// starts, and shutdown takes things down with the editor first. Tone levels, the run flag and the
// block count cross threads as atomics. Descriptor, memory and block figures go into each status
// line for the driver to compare.
int OpenDescriptors() {
  int n = 0;
  // The count also includes the two dot entries and the descriptor opendir itself holds, three too
  // many every time, so it is useful for comparing one count with another. It stays 0 if the
  // directory cannot be opened.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages: with 4096-byte pages, 2500 resident pages become 10000 kB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The host's editor window: larger than the editor and magenta, so the editor's edges show.
class HostWindow : public juce::Component {
 public:
  HostWindow() {
    setOpaque(true);
    setSize(300, 860);
    // No style flags means no title bar or border, so the content starts exactly at the screen
    // position set below.
    addToDesktop(0);
    setTopLeftPosition(0, 0);
    setVisible(true);
  }
  void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFFFF00FF)); }
};

class JuceEditorHost : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "kelvane_juce_editor_host"; }
  const juce::String getApplicationVersion() override { return "1"; }
  bool moreThanOneInstanceAllowed() override { return true; }
  void anotherInstanceStarted(const juce::String&) override {}

  void initialise(const juce::String&) override {
    const auto args = getCommandLineParameterArray();
    if (args.size() != 1) return Fail("usage: kelvane_juce_editor_host <KelvaneMeter.vst3>");
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty()) return Fail("no plug-in class in " + bundle.getFullPathName());
    juce::String error;
    mPlugin = format.createInstanceFromDescription(*types[0], 48000.0, 480, error);
    if (!mPlugin) return Fail("cannot create the plug-in: " + error);
    mPlugin->setPlayConfigDetails(2, 2, 48000.0, 480);
    mPlugin->prepareToPlay(48000.0, 480);
    // Set before the thread starts, since AudioLoop tests it first and would otherwise return at
    // once.
    mRunning = true;
    mAudio = std::thread([this] { AudioLoop(); });
    mWindow = std::make_unique<HostWindow>();
    OpenEditor();
    mInput = std::thread([this] { ReadCommands(); });
    juce::Timer::callAfterDelay(500, [this] { PrintState("OPEN"); });
  }

  void shutdown() override {
    CloseEditor();
    mWindow.reset();
    mRunning = false;
    // Joined before the plug-in is released, so processBlock cannot run on a plug-in being torn
    // down. After an early Fail there is no thread and no plug-in, hence the tests here.
    if (mAudio.joinable()) mAudio.join();
    if (mPlugin) mPlugin->releaseResources();
    mPlugin.reset();
    // The input thread may be sitting in getline, which nothing here interrupts, so it is
    // detached; destroying a joinable std::thread would end the process through std::terminate.
    if (mInput.joinable()) mInput.detach();
  }

 private:
  void Fail(const juce::String& message) {
    std::printf("FAIL %s\n", message.toRawUTF8());
    std::fflush(stdout);
    setApplicationReturnValue(1);
    quit();
  }

  void OpenEditor() {
    mEditor.reset(mPlugin->createEditor());
    if (!mEditor) return Fail("the plug-in has no editor");
    mWindow->addAndMakeVisible(*mEditor);
    mEditor->setTopLeftPosition(0, 0);
  }

  void CloseEditor() {
    if (mEditor) mWindow->removeChildComponent(mEditor.get());
    mEditor.reset();
  }

  void AudioLoop() {
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto next = std::chrono::steady_clock::now();
    while (mRunning) {
      const float left = mLeft, right = mRight;
      for (int i = 0; i < 480; ++i) {
        const auto s = static_cast<float>(std::sin(phase));
        buffer.setSample(0, i, left * s);
        buffer.setSample(1, i, right * s);
        phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0;
      }
      phase = std::fmod(phase, 2.0 * juce::MathConstants<double>::pi);
      {
        const juce::ScopedLock lock(mPlugin->getCallbackLock());
        // processBlock writes its result into the same buffer, which is why the tone is filled in
        // again on each round.
        mPlugin->processBlock(buffer, midi);
      }
      ++mBlocks;
      next += std::chrono::milliseconds(10);
      // 480 frames at 48000 Hz last 10 ms. Sleeping until an absolute time keeps the processing
      // time from adding up as drift.
      std::this_thread::sleep_until(next);
    }
  }

  void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
      // JUCE components belong to the message thread, so the command runs there; line is copied
      // because the loop overwrites it.
      juce::MessageManager::callAsync([this, line] { Handle(line); });
      if (line == "quit") return;
    }
    juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
  }

  void Handle(const std::string& command) {
    int a = 0;
    float fa = 0, fb = 0;
    if (command == "quit") {
      quit();
    } else if (std::sscanf(command.c_str(), "pump %d", &a) == 1) {
      // A delayed call instead of a sleep, so the message loop keeps running and painting during
      // the wait.
      juce::Timer::callAfterDelay(a, [this] { PrintState("STATE"); });
    } else if (std::sscanf(command.c_str(), "tone %f %f", &fa, &fb) == 2) {
      mLeft = fa;
      mRight = fb;
      PrintState("STATE");
    } else if (std::sscanf(command.c_str(), "reopen %d", &a) == 1) {
      Reopen(a);
    } else {
      PrintState("STATE");
    }
  }

  // Closing and opening with a few frames in between, as a user toggling the editor would.
  void Reopen(int remaining) {
    if (remaining <= 0) {
      juce::Timer::callAfterDelay(300, [this] { PrintState("STATE"); });
      return;
    }
    CloseEditor();
    OpenEditor();
    juce::Timer::callAfterDelay(40, [this, remaining] { Reopen(remaining - 1); });
  }

  void PrintState(const char* tag) {
    juce::Rectangle<int> bounds;
    if (mEditor) bounds = mEditor->getScreenBounds();
    std::printf("%s x=%d y=%d w=%d h=%d blocks=%d fds=%d rss_kb=%ld\n", tag, bounds.getX(), bounds.getY(),
                bounds.getWidth(), bounds.getHeight(), mBlocks.load(), OpenDescriptors(), ResidentKilobytes());
    std::fflush(stdout);
  }

  std::unique_ptr<juce::AudioPluginInstance> mPlugin;
  std::unique_ptr<HostWindow> mWindow;
  std::unique_ptr<juce::AudioProcessorEditor> mEditor;
  std::thread mAudio, mInput;
  std::atomic<bool> mRunning{false};
  std::atomic<float> mLeft{0.0f}, mRight{0.0f};
  std::atomic<int> mBlocks{0};
};

}  // namespace

START_JUCE_APPLICATION(JuceEditorHost)
