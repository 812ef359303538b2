// The real-time rules of the process call: nothing is allocated inside it, and the
// block runs with flush-to-zero / denormals-are-zero while the caller's mode survives.
// Its own program, because it replaces the global allocation functions to count.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/framework/IPlugVST3.h"
#include "platform/framework/PluginFactory.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// The replacements below pair malloc with free themselves; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Both counters are initialised at compile time, so operator new can read them even when it runs
// before main. They are atomic because allocations may come from several threads.
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
}  // namespace

// Counts the request before serving it, and only while a CountedBlock is alive, so the test
// framework's own allocations stay out of the figure.
void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for exhaustion here, while operator new
  // must give a distinct pointer even for size 0.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Memory now comes from malloc, so the delete forms have to be replaced along with new. Releases
// are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kelvane::vst3;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::ParamChanges;

// Counts allocations for as long as it lives. The total is cleared before counting is switched on,
// so one block never sees the figure of another. Two must not overlap, because they share the
// counters.
class CountedBlock {
 public:
  CountedBlock() {
    gAllocations.store(0);
    gCounting.store(true);
  }
  ~CountedBlock() { gCounting.store(false); }
  int Allocations() const { return gAllocations.load(); }
};

// Volatile, so that the compiler cannot drop the new and delete pair whose allocations the test
// wants to see.
std::vector<int>* volatile gSink = nullptr;

TEST(RealtimeRules, ProcessAllocatesNothing) {
  {
    CountedBlock counted;  // the counter itself sees allocations
    gSink = new std::vector<int>(10);
    delete gSink;
    // One allocation for the vector object and one for its ten ints. Without this check a counter
    // that was not hooked up would pass as zero allocations.
    ASSERT_EQ(counted.Allocations(), 2);
  }
  IPluginFactory* factory = kelvane::GetModuleFactory();
  // Covers both sample sizes, mono and stereo, bypass, an empty block, and blocks of 1000 frames
  // after a setup for 64, where a buffer grown on demand would show up.
  const struct {
    int sampleSize;
    int channels;
    int maxBlock;
    int frames;
    double bypass;
  } cases[] = {
      {kSample32, 2, 512, 512, 0.0}, {kSample64, 2, 512, 512, 0.0}, {kSample32, 1, 512, 100, 0.0},
      {kSample64, 1, 64, 1000, 0.0}, {kSample32, 2, 64, 1000, 0.0}, {kSample64, 2, 512, 512, 1.0},
      {kSample32, 2, 512, 0, 0.0},
  };
  for (const auto& c : cases) {
    Instance instance;
    ASSERT_TRUE(instance.Create(factory));
    ASSERT_TRUE(instance.Prepare(c.channels, c.sampleSize, c.maxBlock));
    ParamChanges changes = kelvane::testing::BypassChange(c.bypass);
    if (c.sampleSize == kSample32) {
      ChannelBuffers<float> in(c.channels, c.frames, 3), out(c.channels, c.frames);
      // Comes after the buffers and parameter changes, which allocate while being built and would
      // otherwise be counted.
      CountedBlock counted;
      // Several blocks per case, so that both the first call after preparing and the later ones
      // are covered.
      for (int block = 0; block < 4; ++block)
        instance.Process(c.sampleSize, c.frames, in.raw(), out.raw(), c.channels, c.channels, &changes);
      EXPECT_EQ(counted.Allocations(), 0) << c.frames;
    } else {
      ChannelBuffers<double> in(c.channels, c.frames, 3), out(c.channels, c.frames);
      CountedBlock counted;
      for (int block = 0; block < 4; ++block)
        instance.Process(c.sampleSize, c.frames, in.raw(), out.raw(), c.channels, c.channels, &changes);
      EXPECT_EQ(counted.Allocations(), 0) << c.frames;
    }
  }
  factory->release();
}

#if defined(__SSE2__) || defined(__x86_64__)
// An effect that notes the floating-point mode its block callback runs in.
class ModeProbe : public kelvane::IPlugVST3 {
 public:
  // Static, because the base constructor needs the configuration before the probe itself exists.
  static kelvane::PluginConfig Config() {
    kelvane::PluginConfig config;
    config.channelIO = "1-1 2-2";
    return config;
  }
  ModeProbe() : IPlugVST3(Config()) {}
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    // Read before the base callback runs, so it is the mode that process set up for the block.
    modeInBlock = _mm_getcsr();
    IPlugVST3::ProcessBlock(inputs, outputs, nFrames);
  }
  unsigned modeInBlock = 0;
};

TEST(RealtimeRules, BlockRunsFlushingAndTheCallersModeSurvives) {
  constexpr unsigned kFtz = 0x8000;
  constexpr unsigned kDaz = 0x0040;
  auto* probe = new ModeProbe();
  auto* component = static_cast<IComponent*>(probe);
  auto* processor = static_cast<IAudioProcessor*>(probe);
  component->initialize(nullptr);
  ProcessSetup setup{kRealtime, kSample64, 64, 48000.0};
  ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
  ChannelBuffers<double> in(2, 64, 1), out(2, 64);
  AudioBusBuffers inBus{};
  inBus.numChannels = 2;
  inBus.channelBuffers64 = in.pointers.data();
  AudioBusBuffers outBus{};
  outBus.numChannels = 2;
  outBus.channelBuffers64 = out.pointers.data();
  ProcessData data{};
  data.symbolicSampleSize = kSample64;
  data.numSamples = 64;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;

  const unsigned callers = _mm_getcsr();
  // Clears both bits first, so finding them set in the block proves that process set them, and
  // finding them clear afterwards proves that it put the caller's mode back.
  _mm_setcsr(callers & ~(kFtz | kDaz));
  ASSERT_EQ(processor->process(data), kResultOk);
  // Taken before the original mode is restored on the next line, which would hide what process
  // left behind.
  const unsigned after = _mm_getcsr();
  _mm_setcsr(callers);
  EXPECT_EQ(probe->modeInBlock & (kFtz | kDaz), kFtz | kDaz);
  EXPECT_EQ(after & (kFtz | kDaz), 0u);
  EXPECT_EQ(out.data, in.data);
  component->terminate();
  // The object was made with plain new and holds one reference, so this release is what ends its
  // life.
  EXPECT_EQ(component->release(), 0u);
}
#endif

}  // namespace
