// The audio side of the meter through the host boundary, with the plug-in library
// linked in so that its members can be watched: the reset handshake, bypass,
// re-preparing at a new rate, and what a fresh instance publishes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::KelvaneMeter;
using kelvane::MeterReadings;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::MemoryStream;
using kelvane::testing::ParamChanges;

// Compares every field exactly, without tolerance, since the callers expect untouched or
// identically computed values. A NaN in any field makes the result false, even against itself.
bool SameReadings(const MeterReadings& a, const MeterReadings& b) {
  for (int i = 0; i < MeterReadings::kCount; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Takes the factory from the linked library instead of a loaded module, so that meter can point at
// the concrete object behind the instance. The tests drive it through the host interfaces and
// watch its model and engine directly. The meter pointer is only good while the instance lives.
class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory = kelvane::GetModuleFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_TRUE(instance.Create(factory));
    meter = KelvaneMeter::FromUnknown(instance.component);
    ASSERT_NE(meter, nullptr);
  }
  void TearDown() override {
    // The instance goes first, while the factory that made it is still held.
    instance.Destroy();
    factory->release();
  }

  // One stereo block of a constant level; the bypass queue only when asked.
  void Block(double level, int frames = 256, ParamChanges* changes = nullptr, int channels = 2) {
    ChannelBuffers<double> in(channels, frames), out(channels, frames);
    for (auto& channel : in.data) std::fill(channel.begin(), channel.end(), level);
    ASSERT_EQ(instance.Process(kSample64, frames, in.raw(), out.raw(), channels, channels, changes), kResultOk);
  }

  // Loads the same published copy the editor reads, not the engine's own state, so the tests see a
  // change only once it has been published.
  MeterReadings Published() const { return meter->model.publishedReadings.Load(); }

  IPluginFactory* factory = nullptr;
  Instance instance;
  KelvaneMeter* meter = nullptr;
};

TEST_F(MeterTest, FreshInstancePublishesResetValues) {
  EXPECT_TRUE(SameReadings(Published(), MeterReadings{}));
  EXPECT_EQ(meter->model.resetRequested.load(), 0);
  EXPECT_TRUE(meter->model.floatScale);
  EXPECT_EQ(meter->engine.sampleRate, 48000.0);
  // Three seconds at the initial 48000 Hz: 3 x 48000 = 144000.
  EXPECT_EQ(meter->engine.holdSamples, 144000);
}

TEST_F(MeterTest, TwoRequestsMakeOneResetTakenByTheNextBlock) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.9);
  const float loudMax = Published().maxPeakDb[0];
  // A level of 0.9 is 20 x log10(0.9), about -0.92 dB, so the peak lies just above the -1 dB
  // bound.
  EXPECT_GT(loudMax, -1.0f);

  // The request is a flag, not a counter: storing 1 twice leaves 1, and one block clears it.
  meter->model.resetRequested.store(1);
  meter->model.resetRequested.store(1);
  EXPECT_EQ(Published().maxPeakDb[0], loudMax);  // nothing happens until a block runs
  Block(0.1);
  EXPECT_EQ(meter->model.resetRequested.load(), 0);
  // The block was measured from the cleared state: the maximum is the quiet block's.
  EXPECT_NEAR(Published().maxPeakDb[0], 20.0f * std::log10(0.1f), 0.01f);
  const MeterReadings afterReset = Published();
  Block(0.1);
  EXPECT_EQ(Published().maxPeakDb[0], afterReset.maxPeakDb[0]);
}

TEST_F(MeterTest, BypassFreezesReadingsAndAPendingResetWaits) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.5);
  const MeterReadings before = Published();
  ParamChanges on = kelvane::testing::BypassChange(1.0);
  meter->model.resetRequested.store(1);
  Block(0.9, 256, &on);
  // Carries no parameter change, so the bypass set by the block before must persist by itself.
  Block(0.9, 256);
  EXPECT_TRUE(SameReadings(Published(), before));
  EXPECT_EQ(meter->model.resetRequested.load(), 1);

  ParamChanges off = kelvane::testing::BypassChange(0.0);
  Block(0.2, 256, &off);
  EXPECT_EQ(meter->model.resetRequested.load(), 0);
  EXPECT_NEAR(Published().maxPeakDb[0], 20.0f * std::log10(0.2f), 0.01f);
}

TEST_F(MeterTest, ALoadedBypassTakesEffectWithoutAHostChange) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.5);
  // The saved state is four bytes, with a first byte of 1 for bypass on and 0 for off. Loading it
  // has to reach the audio side directly, since no block here brings a parameter change.
  MemoryStream on(std::vector<uint8_t>{1, 0, 0, 0});
  ASSERT_EQ(instance.component->setState(&on), kResultOk);
  const MeterReadings before = Published();
  Block(0.9);
  EXPECT_TRUE(SameReadings(Published(), before));

  MemoryStream off(std::vector<uint8_t>{0, 0, 0, 0});
  ASSERT_EQ(instance.component->setState(&off), kResultOk);
  Block(0.9);
  // No reset is needed to see measuring resume: 0.9 is about -0.92 dB and exceeds the -6 dB
  // maximum left by the first block.
  EXPECT_NEAR(Published().maxPeakDb[0], 20.0f * std::log10(0.9f), 0.01f);
}

// Each face may be initialised once. The component face was already initialised when the instance
// was created, so the first call here is in order and leaves no note. Only the second call through
// the same face is refused and recorded.
TEST_F(MeterTest, TheControllerFacesInitializeIsNoHostFault) {
  EXPECT_EQ(instance.controller->initialize(nullptr), kResultOk);
  EXPECT_FALSE(meter->HostChecks().Seen(kelvane::HostIssue::kRepeatedInitialize));
  EXPECT_EQ(instance.controller->initialize(nullptr), kResultFalse);
  EXPECT_TRUE(meter->HostChecks().Seen(kelvane::HostIssue::kRepeatedInitialize));
}

TEST_F(MeterTest, ZeroFrameBlockRepublishesUnchanged) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.5);
  // A copy of the engine's running state, since a block without frames could leave the published
  // readings equal and still disturb what the next block starts from.
  const auto channels = meter->engine.channels[0];
  const MeterReadings before = Published();
  Block(0.5, 0);
  EXPECT_TRUE(meter->engine.channels[0] == channels);
  EXPECT_TRUE(SameReadings(Published(), before));
}

TEST_F(MeterTest, MonoInsertMeasuresChannelZeroAsBoth) {
  ASSERT_TRUE(instance.Prepare(1, kSample64, 512));
  for (int i = 0; i < 40; ++i) Block(0.5, 512, nullptr, 1);
  const MeterReadings r = Published();
  // Both sides are measured from the same samples, so balance and peaks must match exactly.
  // Correlation is a computed ratio and gets a small tolerance.
  EXPECT_EQ(r.balance, 0.0f);
  EXPECT_NEAR(r.correlation, 1.0f, 1e-3f);
  EXPECT_EQ(r.peakDb[0], r.peakDb[1]);
}

// The block is far longer than the announced 64 frames: 15 stretches cover 960, and the last holds
// the remaining 40. Frame 999 is the final one of that rest, so a meter that stopped at 64 frames
// or dropped the remainder would miss the peak of about -2.5 dB.
TEST_F(MeterTest, LongBlocksAreMeasuredWhole) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 64));
  ChannelBuffers<double> in(2, 1000), out(2, 1000);
  in.data[0][999] = 0.75;  // in the last stretch of the block
  ASSERT_EQ(instance.Process(kSample64, 1000, in.raw(), out.raw(), 2, 2), kResultOk);
  EXPECT_NEAR(Published().maxPeakDb[0], 20.0f * std::log10(0.75f), 0.01f);
}

// 32-bit host buffers are measured as their samples widened to 64 bits, however the
// host lays them out: the engine behind the boundary sees what an engine fed the
// widened samples directly sees, stretch for stretch.
TEST_F(MeterTest, ThirtyTwoBitBlocksAreMeasuredAsTheirSamplesWidened) {
  struct Layout {
    int channels;
    bool inPlace;
    int maxBlock;
  };
  for (const Layout layout : {Layout{2, false, 512}, Layout{2, true, 512}, Layout{1, true, 512}, Layout{1, false, 512},
                              Layout{2, false, 96}, Layout{2, true, 96}}) {
    SCOPED_TRACE(testing::Message() << layout.channels << " channels, in place " << layout.inPlace << ", blocks of "
                                    << layout.maxBlock);
    // Prepares the same instance again for each layout. The comparison engine starts new each
    // time, so the results agree only if preparing clears what the previous layout left.
    ASSERT_TRUE(instance.Prepare(layout.channels, kSample32, layout.maxBlock));
    kelvane::StereoMeterEngine expected;
    expected.Prepare(48000.0);
    for (int block = 0; block < 4; ++block) {
      // The seed changes with the block, giving four different signals. A stretch measured twice
      // or out of order would then show in the comparison.
      ChannelBuffers<float> in(layout.channels, 300, 11 + block), separate(layout.channels, 300);
      std::vector<std::vector<double>> wide;
      // Widened before the call, because with in-place layouts the input buffer is also the output
      // the meter writes to.
      for (const auto& channel : in.data) wide.emplace_back(channel.begin(), channel.end());
      ChannelBuffers<float>& out = layout.inPlace ? in : separate;
      ASSERT_EQ(instance.Process(kSample32, 300, in.raw(), out.raw(), layout.channels, layout.channels), kResultOk);
      // For stereo this is channel 1. For mono it is channel 0 again, so the reference engine also
      // sees one signal on both sides.
      const double* right = wide[static_cast<size_t>(layout.channels - 1)].data();
      // Splits the block as the meter must: with a maximum of 96, 300 frames become 96, 96, 96 and
      // 12, and with 512 they stay one stretch. The split has to match because the engines' states
      // are compared exactly.
      for (int start = 0; start < 300; start += layout.maxBlock) {
        const int n = std::min(layout.maxBlock, 300 - start);
        expected.Process(wide[0].data() + start, right + start, n, layout.channels == 2);
      }
    }
    EXPECT_TRUE(meter->engine.channels[0] == expected.channels[0]);
    EXPECT_TRUE(meter->engine.channels[1] == expected.channels[1]);
    EXPECT_TRUE(SameReadings(Published(), expected.readings));
  }
}

TEST_F(MeterTest, HostMisbehaviourIsNotedNotFatal) {
  using kelvane::HostIssue;
  Block(0.5);  // before setupProcessing
  EXPECT_TRUE(meter->HostChecks().Seen(HostIssue::kProcessBeforeSetup));
  EXPECT_TRUE(SameReadings(Published(), MeterReadings{}));  // passed through, not measured
  ASSERT_TRUE(instance.Prepare(2, kSample64, 64));
  // Checked before the long block, so the note that follows can only come from the 100 frames sent
  // against a maximum of 64.
  EXPECT_FALSE(meter->HostChecks().Seen(HostIssue::kBlockLargerThanSetup));
  Block(0.5, 100);
  EXPECT_TRUE(meter->HostChecks().Seen(HostIssue::kBlockLargerThanSetup));
}

// The editor's side runs on its own thread with no lock: requests raised while blocks
// run are each taken, and snapshots never tear a field (run it under the tsan preset).
TEST_F(MeterTest, EditorThreadMeetsTheAudioThreadWithoutLocks) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 128));
  std::atomic<bool> done{false};
  std::thread editor([&] {
    while (!done.load()) {
      meter->model.resetRequested.store(1);
      const MeterReadings snapshot = meter->model.publishedReadings.Load();
      // Field by field, because a snapshot may mix fields of two blocks but never half a value. A
      // failed assertion only leaves the lambda, ending the editor's loop.
      for (int i = 0; i < MeterReadings::kCount; ++i) ASSERT_FALSE(std::isnan(snapshot[i]));
      std::this_thread::yield();
    }
  });
  ChannelBuffers<double> in(2, 128, 11), out(2, 128);
  for (int block = 0; block < 2000; ++block) {
    ASSERT_EQ(instance.Process(kSample64, 128, in.raw(), out.raw(), 2, 2), kResultOk);
  }
  done.store(true);
  editor.join();
  // Must come after the join. The editor may raise a request after the last of the 2000 blocks,
  // and only once its thread has ended can no new one follow the block that clears it.
  Block(0.0, 16);  // takes any request still pending
  EXPECT_EQ(meter->model.resetRequested.load(), 0);
}

TEST_F(MeterTest, RepreparingAtANewRateHoldsThreeSeconds) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512, 44100.0));
  EXPECT_EQ(meter->GetSampleRate(), 44100.0);
  EXPECT_EQ(meter->engine.holdSamples, 132300);
  // Processing stops and the component goes inactive before the new setup, the order VST3
  // prescribes for hosts.
  instance.processor->setProcessing(0);
  instance.component->setActive(0);
  ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
  ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
  // 3 x 96000, checked right after the setup call: the hold length follows the new rate without
  // waiting for activation or a block.
  EXPECT_EQ(meter->engine.holdSamples, 288000);
}

TEST_F(MeterTest, SwitchingProcessingOffResetsButKeepsARequest) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.9);
  meter->model.resetRequested.store(1);
  // No block runs after this call, so the readings must be cleared and published by the switch
  // itself. The request survives because only a measured block takes it.
  instance.processor->setProcessing(0);
  EXPECT_TRUE(SameReadings(Published(), MeterReadings{}));
  EXPECT_EQ(meter->model.resetRequested.load(), 1);
}

TEST_F(MeterTest, AbsurdRatesGiveAUsableEngine) {
  const double rates[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1.0, 0.0,
                          1e300};
  for (double rate : rates) {
    ProcessSetup setup{kRealtime, kSample64, 512, rate};
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    // Any rate the host sends must end as a finite one of at least 8000. Comparisons with NaN are
    // false, so a NaN that got through would fail here too.
    EXPECT_GE(meter->engine.sampleRate, 8000.0) << rate;
    // Guards the conversion to a sample count: three seconds at 1e300 Hz would not fit an integer,
    // and a negative rate would give a negative hold.
    EXPECT_GT(meter->engine.holdSamples, 0) << rate;
    Block(0.5);
    for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_FALSE(std::isnan(Published()[i])) << rate << " " << i;
  }
}

TEST_F(MeterTest, SavingAndRestoringLeavesTheMeterAlone) {
  ASSERT_TRUE(instance.Prepare(2, kSample64, 512));
  Block(0.7);
  // Moved away from its default of true, so that the check after loading can tell an untouched
  // setting from a restored default.
  meter->model.floatScale = false;
  const MeterReadings before = Published();
  const auto channels = meter->engine.channels[0];
  MemoryStream stream;
  ASSERT_EQ(instance.component->getState(&stream), kResultOk);
  // Writing left the position at the end of the stream. Without the rewind, setState would find
  // nothing to read.
  stream.position = 0;
  ASSERT_EQ(instance.component->setState(&stream), kResultOk);
  EXPECT_TRUE(SameReadings(Published(), before));
  EXPECT_TRUE(meter->engine.channels[0] == channels);
  EXPECT_FALSE(meter->model.floatScale);

  // A new instance starts with Float on whatever was saved.
  Instance other;
  ASSERT_TRUE(other.Create(factory));
  stream.position = 0;
  ASSERT_EQ(other.component->setState(&stream), kResultOk);
  // The state was saved while the setting was off, so true here shows that it does not travel with
  // the saved state.
  EXPECT_TRUE(KelvaneMeter::FromUnknown(other.component)->model.floatScale);
}

// The meter's own interface, as the file tool reaches the instance: from any of its faces, with
// this instance's model and editor side, counted on the instance, and back to its VST3 faces.
TEST_F(MeterTest, OwnInterfaceHandsOutThisInstancesModelAndEditor) {
  // addRef returns the new count, so one less is the count before the call. The release below
  // restores it, leaving a baseline for the loop.
  const uint32 references = instance.component->addRef() - 1;
  instance.component->release();
  // Component and processor are separate faces of one object, and the query must lead to the same
  // model and editor from either.
  for (FUnknown* face : {static_cast<FUnknown*>(instance.component), static_cast<FUnknown*>(instance.processor)}) {
    void* obj = nullptr;
    ASSERT_EQ(face->queryInterface(kelvane::IMeterAccess::iid.data(), &obj), kResultOk);
    auto* access = static_cast<kelvane::IMeterAccess*>(obj);
    EXPECT_EQ(access->Model(), &meter->model);
    EXPECT_EQ(access->Editor(), static_cast<kelvane::IEditorDelegate*>(meter));
    void* component = nullptr;
    ASSERT_EQ(access->queryInterface(IComponent::iid.data(), &component), kResultOk);
    EXPECT_EQ(component, static_cast<void*>(instance.component));
    static_cast<FUnknown*>(component)->release();
    // Returning to the baseline shows that the interface shares the instance's count: its
    // reference was the last one this round added, after the component's was given back.
    EXPECT_EQ(access->release(), references);
  }
  void* obj = reinterpret_cast<void*>(1);
  const Uid unknown = MakeUid(0x17530ED1, 0xBBF14516, 0x967C6057, 0x2F7A15AA);  // one bit off
  EXPECT_EQ(instance.component->queryInterface(unknown.data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

}  // namespace
