// The three threads that meet in the plug-in, at full speed: the host's audio thread
// processing block after block (with bypass switched on and off now and then), the editor's
// thread drawing frames and pressing Reset and Float, and the host's main thread saving and
// restoring state, setting up processing anew while processing is off, and opening and
// closing the editor. Run in the tsan preset, any data race fails the test; in every build,
// each Reset press must be taken by exactly one block.
//
// The test's own hand-offs (which thread may use the editor, when the audio thread pauses for
// a new setup) go through locks and atomics of the test; the plug-in's paths use none.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "editor/EditorSession.h"
#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::EditorSession;
using kelvane::KelvaneMeter;
using kelvane::testing::Instance;
using kelvane::testing::MemoryStream;
using kelvane::testing::ParamChanges;

constexpr int kFrames = 128;
constexpr float kResetX = 130.0f, kResetY = 777.0f;
constexpr float kFloatX = 130.0f, kFloatY = 710.0f;

void WaitUntil(const std::atomic<bool>& flag) {
  while (!flag.load(std::memory_order_acquire)) std::this_thread::yield();
}

struct Shared {
  Instance instance;
  KelvaneMeter* meter = nullptr;

  std::atomic<bool> stopAudio{false};
  std::atomic<bool> pauseAudio{false};
  std::atomic<bool> audioPaused{false};
  std::atomic<int64_t> blocks{0};
  std::atomic<int64_t> measuredBlocks{0};  // the blocks that were not bypassed
  int64_t resetsTaken = 0;                 // audio thread's counts, read after it has ended
  int64_t resetsNotClearing = 0;

  std::atomic<bool> stopEditor{false};
  std::mutex editorMutex;  // whoever holds it may use `session`
  // The main thread is waiting for editorMutex: the editor thread stands back, since a plain
  // mutex lets it take the lock again at once and starve the main thread when frames are slow.
  std::atomic<int> mainWaiting{0};
  std::unique_ptr<EditorSession> session;
  bool pressesAllowed = true;  // guarded by editorMutex
  int64_t resetPresses = 0;    // editor thread's counts, read after it has ended
  int64_t floatPresses = 0;
  std::atomic<int64_t> frames{0};
};

// Every block holds one constant level, a little lower than the block before. So the maximum
// peak stays at the first level after a reset, and falls to the block's own level exactly
// when that block took a reset. From the prepared engine a reset changes nothing to see, so
// the handshake tells: the editor raises a request only when none is pending, and a request
// pending before a block that is not bypassed is that block's to take.
void AudioThread(Shared& s) {
  std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  void* inputs[2] = {left.data(), right.data()};
  void* outputs[2] = {outLeft.data(), outRight.data()};
  const ParamChanges bypassOn = kelvane::testing::BypassChange(1.0);
  const ParamChanges bypassOff = kelvane::testing::BypassChange(0.0);
  uint32_t random = 12345;
  bool bypassed = false;
  double level = 0.9;

  // The first block takes a press made before it (the editor presses on its first frame).
  while (s.meter->model.resetRequested.load() == 0 && s.frames.load(std::memory_order_acquire) < 2) {
    std::this_thread::yield();
  }
  while (!s.stopAudio.load(std::memory_order_acquire)) {
    if (s.pauseAudio.load(std::memory_order_acquire)) {
      s.audioPaused.store(true, std::memory_order_release);
      while (s.pauseAudio.load(std::memory_order_acquire)) std::this_thread::yield();
      s.audioPaused.store(false, std::memory_order_release);
      continue;
    }
    random = random * 1664525u + 1013904223u;
    ParamChanges changes;
    bool withChanges = false;
    if ((random >> 24) == 0 || (bypassed && (random >> 28) == 0)) {  // on now and then, off soon after
      changes = bypassed ? bypassOff : bypassOn;
      withChanges = true;
    }
    level *= 1.0 - 1e-9;  // strictly lower every block, and never reaching zero
    std::fill(left.begin(), left.end(), level);
    std::fill(right.begin(), right.end(), -level);
    const bool requested = s.meter->model.resetRequested.load() != 0;
    const double before = s.meter->engine.channels[0].maxPeak;  // the audio thread owns the engine
    s.instance.Process(kSample64, kFrames, inputs, outputs, 2, 2, withChanges ? &changes : nullptr);
    const double after = s.meter->engine.channels[0].maxPeak;
    // A state the main thread loads switches bypass too, so ask the audio path what this block was.
    bypassed = s.meter->GetBypassed();
    if (!bypassed) {
      if (requested || after < before) {  // a request raised during the block may be taken by it
        ++s.resetsTaken;
        if (after != level) ++s.resetsNotClearing;
      }
      s.measuredBlocks.fetch_add(1, std::memory_order_release);
    }
    s.blocks.fetch_add(1, std::memory_order_release);
  }
}

void EditorThread(Shared& s) {
  while (!s.stopEditor.load(std::memory_order_acquire)) {
    if (s.mainWaiting.load(std::memory_order_acquire) > 0) {
      std::this_thread::yield();
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(s.editorMutex);
      if (s.session) {
        s.session->Tick(1.0 / 60.0);
        const int64_t frame = s.frames.fetch_add(1, std::memory_order_release) + 1;
        if (frame % 3 == 0) {
          s.session->Press(kFloatX, kFloatY);
          ++s.floatPresses;
        }
        // One request at a time, so that each press must be taken by its own block.
        if (s.pressesAllowed && s.meter->model.resetRequested.load() == 0) {
          s.session->Press(kResetX, kResetY);
          ++s.resetPresses;
        }
      }
    }
    std::this_thread::yield();
  }
}

// The main thread's hold on the editor.
class MainTurn {
 public:
  explicit MainTurn(Shared& s) : s_(s) {
    s_.mainWaiting.fetch_add(1, std::memory_order_acq_rel);
    s_.editorMutex.lock();
  }
  ~MainTurn() {
    s_.editorMutex.unlock();
    s_.mainWaiting.fetch_sub(1, std::memory_order_acq_rel);
  }
  MainTurn(const MainTurn&) = delete;
  MainTurn& operator=(const MainTurn&) = delete;

 private:
  Shared& s_;
};

void WaitForBlocks(const std::atomic<int64_t>& blocks, int64_t count) {
  const int64_t target = blocks.load(std::memory_order_acquire) + count;
  while (blocks.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void WaitForResetTaken(Shared& s) {
  while (s.meter->model.resetRequested.load() != 0) std::this_thread::yield();
}

void SetPressesAllowed(Shared& s, bool allowed) {
  const MainTurn turn(s);
  s.pressesAllowed = allowed;
}

TEST(ThreadSafetyTest, AudioEditorAndMainThreadsTogether) {
  IPluginFactory* factory = kelvane::GetModuleFactory();
  ASSERT_NE(factory, nullptr);
  Shared s;
  ASSERT_TRUE(s.instance.Create(factory));
  s.meter = KelvaneMeter::FromUnknown(s.instance.component);
  ASSERT_NE(s.meter, nullptr);
  ASSERT_TRUE(s.instance.Prepare(2, kSample64, 512, 48000.0));
  const bool initialFloat = s.meter->model.floatScale;

  std::thread audio(AudioThread, std::ref(s));
  std::thread editor(EditorThread, std::ref(s));
  const double rates[] = {44100.0, 96000.0, 48000.0, 22050.0};

  for (int round = 0; round < 12; ++round) {
    {  // the host opens the editor on its main thread
      const MainTurn turn(s);
      s.session = std::make_unique<EditorSession>(*s.meter);
    }
    // Project saves and loads while the editor draws and the audio runs.
    const int64_t framesAtOpening = s.frames.load(std::memory_order_acquire);
    for (int i = 0; i < 20 || s.frames.load(std::memory_order_acquire) < framesAtOpening + 12; ++i) {
      MemoryStream saved;
      EXPECT_EQ(s.instance.component->getState(&saved), kResultOk);
      saved.position = 0;
      EXPECT_EQ(s.instance.component->setState(&saved), kResultOk);
      EXPECT_EQ(s.instance.controller->setComponentState(&saved), kResultOk);
      std::this_thread::yield();
    }
    WaitForBlocks(s.blocks, 20);

    // A new setup: processing off, setupProcessing, processing on, with no block running.
    SetPressesAllowed(s, false);
    WaitForResetTaken(s);
    s.pauseAudio.store(true, std::memory_order_release);
    WaitUntil(s.audioPaused);
    EXPECT_EQ(s.instance.processor->setProcessing(0), kResultOk);
    ProcessSetup setup{kRealtime, kSample64, 256 + 128 * (round % 3), rates[round % 4]};
    EXPECT_EQ(s.instance.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(s.instance.processor->setProcessing(1), kResultOk);
    s.pauseAudio.store(false, std::memory_order_release);
    // The first measured blocks after a setup hold the new baseline, from which a reset shows.
    WaitForBlocks(s.measuredBlocks, 2);
    SetPressesAllowed(s, true);
    WaitForBlocks(s.blocks, 20);

    {  // and closes it again
      const MainTurn turn(s);
      s.session.reset();
    }
  }

  SetPressesAllowed(s, false);
  WaitForResetTaken(s);
  s.stopEditor.store(true, std::memory_order_release);
  editor.join();
  s.stopAudio.store(true, std::memory_order_release);
  audio.join();

  EXPECT_GE(s.frames.load(), 12 * 12);
  EXPECT_GT(s.resetPresses, 12);
  EXPECT_EQ(s.resetsTaken, s.resetPresses) << "every Reset press is taken by exactly one block";
  EXPECT_EQ(s.resetsNotClearing, 0) << "a reset clears the maximum peak before the block is measured";
  EXPECT_EQ(s.meter->model.floatScale, s.floatPresses % 2 == 0 ? initialFloat : !initialFloat);
  EXPECT_EQ(s.meter->model.resetRequested.load(), 0);
  RecordProperty("frames", std::to_string(s.frames.load()));
  RecordProperty("blocks", std::to_string(s.blocks.load()));
  RecordProperty("reset_presses", std::to_string(s.resetPresses));
  s.instance.Destroy();
  factory->release();
}

}  // namespace
