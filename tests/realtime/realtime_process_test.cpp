// The audio path never allocates, frees, locks or makes a blocking system call: every
// process call below runs with the interposers armed, on every path a host can take.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/realtime/ForbiddenCalls.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::KelvaneMeter;
using kelvane::testing::ArmForbiddenCalls;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::DisarmForbiddenCalls;
using kelvane::testing::ForbiddenCallCounts;
using kelvane::testing::Instance;
using kelvane::testing::ParamChanges;

// Measures the meter's process call between arming and disarming and expects a total of zero,
// after a first test has shown that the counters react. Buffers, parameter queues and reset
// requests are made ready before arming and results are checked after disarming, because vectors,
// strings and assertions may allocate themselves. The fixture prepares one meter for each channel
// count and sample size and sends it through normal and odd blocks; a last test repeats the
// measurement on the loaded module. Describe builds strings, so it too belongs after disarming.
std::string Describe(const ForbiddenCallCounts& c) {
  return "allocations " + std::to_string(c.allocations) + ", releases " + std::to_string(c.releases) + ", locks " +
         std::to_string(c.locks) + ", system calls " + std::to_string(c.systemCalls) +
         ", first: " + (c.first != nullptr ? c.first : "none");
}

// The harness itself: each kind of forbidden call is seen while armed, and none after.
TEST(ForbiddenCallsTest, SeesEachKindOnlyWhileArmed) {
  // Calls through volatile pointers must really be made; a direct malloc and free pair whose block
  // is unused may be optimised away.
  void* (*volatile allocate)(size_t) = std::malloc;
  void (*volatile release)(void*) = std::free;
  std::mutex mutex;

  ArmForbiddenCalls();
  void* block = allocate(32);
  release(block);
  // Stored as volatile, or an optimiser may leave out the allocation altogether.
  int* volatile number = new int(7);
  delete number;
  mutex.lock();
  mutex.unlock();
  const ForbiddenCallCounts armed = DisarmForbiddenCalls();

  // One allocation comes from malloc and one from operator new, with a release for each. The
  // bounds are lower limits, so extra calls inside the library do not fail the test.
  EXPECT_GE(armed.allocations, 2) << Describe(armed);
  EXPECT_GE(armed.releases, 2) << Describe(armed);
  EXPECT_GE(armed.locks, 1) << Describe(armed);
  ASSERT_NE(armed.first, nullptr);
  // The allocation through malloc comes first, and later calls do not overwrite the name.
  EXPECT_STREQ(armed.first, "malloc");

  // Arming must start from zero: the counts of the first stretch, at least five in all, may not
  // show up here.
  ArmForbiddenCalls();
  const ForbiddenCallCounts quiet = DisarmForbiddenCalls();
  release(allocate(8));
  EXPECT_EQ(quiet.Total(), 0) << Describe(quiet);
}

struct Layout {
  int channels;
  int sampleSize;
};

class RealtimeProcessTest : public ::testing::TestWithParam<Layout> {
 protected:
  // The block size given to Prepare, not a limit on what is sent: the longest step below has 4 *
  // 512 + 37 = 2085 frames.
  static constexpr int kMaxBlock = 512;

  // The order matters: the meter is looked up from the component that Create makes, and Prepare
  // must come before any process call.
  void SetUp() override {
    factory = kelvane::GetModuleFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_TRUE(instance.Create(factory));
    meter = KelvaneMeter::FromUnknown(instance.component);
    ASSERT_NE(meter, nullptr);
    ASSERT_TRUE(instance.Prepare(GetParam().channels, GetParam().sampleSize, kMaxBlock));
  }
  void TearDown() override {
    // The instance goes before the factory that created it.
    instance.Destroy();
    factory->release();
  }

  // One process call with the interposers armed around it, and nothing else.
  ForbiddenCallCounts ArmedProcess(int frames, void** in, void** out, int inChannels, int outChannels,
                                   IParameterChanges* changes) {
    ArmForbiddenCalls();
    // The result is only stored here; checking it before disarming could count the assertion's own
    // allocations.
    const tresult result = instance.Process(GetParam().sampleSize, frames, in, out, inChannels, outChannels, changes);
    ForbiddenCallCounts counts = DisarmForbiddenCalls();
    EXPECT_EQ(result, kResultOk);
    return counts;
  }

  template <class Sample>
  void RunEveryPath() {
    const int channels = GetParam().channels;
    struct Step {
      const char* what;
      int frames;
      bool inPlace;
      bool resetPending;
      int bypass;  // -1 no queue, 0 off, 1 on
    };
    // The steps share one meter and build on each other: bypass stays on from "bypass switched on"
    // to "bypass switched off", so moving a step can change which path it takes.
    const Step steps[] = {
        {"first block after setup", 256, false, false, -1},
        {"zero frames", 0, false, false, -1},
        {"one frame", 1, false, false, -1},
        {"block of the set-up size", kMaxBlock, false, false, -1},
        {"oversized block", 4 * kMaxBlock + 37, false, false, -1},
        {"in place", 300, true, false, -1},
        {"reset pending", 128, false, true, -1},
        {"reset pending, zero frames", 0, false, true, -1},
        {"bypass switched on", 200, false, false, 1},
        {"bypassed", 333, false, false, -1},
        {"bypassed, reset pending", 64, false, true, -1},
        {"bypassed, in place", 64, true, false, -1},
        {"bypassed, oversized", 3 * kMaxBlock, false, false, -1},
        {"bypassed, zero frames", 0, false, false, -1},
        {"bypass switched off", 200, false, false, 0},
        {"reset pending after bypass", 99, false, true, -1},
        {"oversized in place", 2 * kMaxBlock + 1, true, false, -1},
    };
    bool bypassed = false;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      // Follows the state the meter should be in; -1 leaves it as the earlier steps set it.
      if (step.bypass >= 0) bypassed = step.bypass == 1;
      const int frames = step.frames;
      // At least one sample per channel, so that the zero-frame steps still pass real buffers.
      ChannelBuffers<Sample> in(channels, frames > 0 ? frames : 1, 11u + static_cast<uint32_t>(frames));
      ChannelBuffers<Sample> out(channels, frames > 0 ? frames : 1);
      // Copied before the call, since an in-place step writes its output over the input.
      const std::vector<std::vector<Sample>> original = in.data;
      ParamChanges changes;
      if (step.bypass >= 0) changes = kelvane::testing::BypassChange(step.bypass);
      if (step.resetPending) meter->model.resetRequested.store(1);

      void** outputs = step.inPlace ? in.raw() : out.raw();
      const ForbiddenCallCounts counts =
          ArmedProcess(frames, in.raw(), outputs, channels, channels, step.bypass >= 0 ? &changes : nullptr);
      EXPECT_EQ(counts.Total(), 0) << Describe(counts);

      if (frames > 0) {
        // In place, the output has to be looked for in the input buffers. The comparison is exact,
        // as the audio must pass through unchanged, bypassed or not.
        const auto& result = step.inPlace ? in.data : out.data;
        for (int c = 0; c < channels; ++c) EXPECT_EQ(result[c], original[c]) << "channel " << c;
      }
      // A request is taken by the next block that is not bypassed, also one of zero frames.
      EXPECT_EQ(meter->model.resetRequested.load(), bypassed && step.resetPending ? 1 : 0);
      // A bypassed block leaves its request at 1. Without this, "bypassed, in place" would start
      // with the request of the step before and fail its check for 0.
      meter->model.resetRequested.store(0);
    }
  }

  kelvane::vst3::IPluginFactory* factory = nullptr;
  Instance instance;
  KelvaneMeter* meter = nullptr;
};

TEST_P(RealtimeProcessTest, EveryPathIsFreeOfAllocationLocksAndSystemCalls) {
  // The buffer type must agree with the sample size ArmedProcess passes on, or samples would be
  // read at the wrong width.
  if (GetParam().sampleSize == kSample32) {
    RunEveryPath<float>();
  } else {
    RunEveryPath<double>();
  }
}

// What hosts pass besides audio: null or missing channel pointers (the parameter flush of
// a block without audio), fewer channels than the bus, and queues of any id and value.
TEST_P(RealtimeProcessTest, OddHostDataIsFreeOfAllocationLocksAndSystemCalls) {
  const int channels = GetParam().channels;
  // Doubles serve the 32-bit layouts too: 64 of them take 512 bytes, more than the 256 that 64
  // floats need, and this test does not compare the audio.
  ChannelBuffers<double> in(channels, 64, 5), out(channels, 64);
  ParamChanges odd;
  // The queues cover an empty one, an id used twice, offsets outside the 64-frame block (-5 and
  // 70000) and values outside the normalised range of 0 to 1 (1e300 and -3.0).
  odd.queues.emplace_back(0u, std::vector<std::pair<int, double>>{{0, 0.3}});
  odd.queues.emplace_back(65536u, std::vector<std::pair<int, double>>{});
  odd.queues.emplace_back(0xFFFFFFFFu, std::vector<std::pair<int, double>>{{-5, 1e300}, {70000, -3.0}});
  odd.queues.emplace_back(65536u, std::vector<std::pair<int, double>>{{0, 0.9}, {63, 0.2}});
  // An array that exists but holds null channels, unlike the first call below, which passes no
  // array at all.
  void* nulls[2] = {nullptr, nullptr};

  struct Call {
    const char* what;
    int frames;
    void** in;
    void** out;
    int inChannels;
    int outChannels;
  };
  // ArmedProcess expects kResultOk for each of these, the negative frame count included. In the
  // mono layouts "one input channel of two" is an ordinary block with one channel each way.
  const Call calls[] = {
      {"no buffers, no frames", 0, nullptr, nullptr, 0, 0},
      {"null channel pointers, no frames", 0, nulls, nulls, channels, channels},
      {"null channel pointers with frames", 64, nulls, nulls, channels, channels},
      {"no output bus channels", 64, in.raw(), nullptr, channels, 0},
      {"one input channel of two", 64, in.raw(), out.raw(), 1, channels},
      {"negative frame count", -64, in.raw(), out.raw(), channels, channels},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.what);
    const ForbiddenCallCounts plain =
        ArmedProcess(call.frames, call.in, call.out, call.inChannels, call.outChannels, nullptr);
    EXPECT_EQ(plain.Total(), 0) << Describe(plain);
    const ForbiddenCallCounts queued =
        ArmedProcess(call.frames, call.in, call.out, call.inChannels, call.outChannels, &odd);
    EXPECT_EQ(queued.Total(), 0) << Describe(queued);
  }
}

// Hosts may switch processing off and on from the audio thread, around transport stops.
TEST_P(RealtimeProcessTest, SwitchingProcessingOffAndOnIsFreeOfAllocationLocksAndSystemCalls) {
  for (int round = 0; round < 3; ++round) {
    ArmForbiddenCalls();
    // Both results are kept and checked after disarming; each round ends with processing on, ready
    // for the next.
    const tresult off = instance.processor->setProcessing(0);
    const tresult on = instance.processor->setProcessing(1);
    const ForbiddenCallCounts counts = DisarmForbiddenCalls();
    EXPECT_EQ(off, kResultOk);
    EXPECT_EQ(on, kResultOk);
    EXPECT_EQ(counts.Total(), 0) << Describe(counts);
  }
}

// The shipped module, loaded as a host loads it: its own copy of the audio path obeys the
// same rules (the interposers serve every caller in the process, the module included).
TEST(RealtimeModuleTest, TheBundledModuleProcessesWithoutForbiddenCalls) {
  // Declared outside the loop so that the module stays loaded until both instances made from its
  // factory are destroyed.
  kelvane::testing::LoadedModule module(kelvane::testing::BundleModulePath());
  ASSERT_TRUE(module.ok()) << module.error;
  for (const int sampleSize : {kSample32, kSample64}) {
    Instance instance;
    ASSERT_TRUE(instance.Create(module.factory));
    ASSERT_TRUE(instance.Prepare(2, sampleSize, 256));
    // Room for the longest block below, 1024 frames, four times the size given to Prepare.
    ChannelBuffers<float> in32(2, 1024, 3), out32(2, 1024);
    ChannelBuffers<double> in64(2, 1024, 3), out64(2, 1024);
    void** in = sampleSize == kSample32 ? in32.raw() : in64.raw();
    void** out = sampleSize == kSample32 ? out32.raw() : out64.raw();
    ParamChanges on = kelvane::testing::BypassChange(1.0), off = kelvane::testing::BypassChange(0.0);
    for (const int frames : {256, 0, 1024, 1}) {
      // Each block size runs without changes, then with bypass switched on, then off, so the next
      // size starts unbypassed: 4 sizes times 3 gives 12 calls per sample size.
      for (ParamChanges* changes : {static_cast<ParamChanges*>(nullptr), &on, &off}) {
        ArmForbiddenCalls();
        const tresult result = instance.Process(sampleSize, frames, in, out, 2, 2, changes);
        const ForbiddenCallCounts counts = DisarmForbiddenCalls();
        EXPECT_EQ(result, kResultOk);
        EXPECT_EQ(counts.Total(), 0) << Describe(counts) << " (" << frames << " frames)";
      }
    }
    instance.Destroy();
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealtimeProcessTest,
                         ::testing::Values(Layout{1, kSample32}, Layout{1, kSample64}, Layout{2, kSample32},
                                           Layout{2, kSample64}),
                         [](const ::testing::TestParamInfo<Layout>& layout) {
                           // Gives Mono32, Mono64, Stereo32 and Stereo64; GoogleTest needs these
                           // names to be unique and free of spaces and punctuation.
                           return std::string(layout.param.channels == 1 ? "Mono" : "Stereo") +
                                  (layout.param.sampleSize == kSample32 ? "32" : "64");
                         });

}  // namespace
