// Hosts that call out of order or pass odd buffers: the module never reads or writes
// outside what it was given, passes audio through where there is audio, and does
// nothing where there is none. Run under the address sanitizer to catch strays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;

class MisuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << module.error;
    ASSERT_TRUE(instance.Create(module.factory));
  }
  LoadedModule module{BundleModulePath()};
  Instance instance;
};

TEST_F(MisuseTest, ProcessBeforeSetupPassesAudioThrough) {
  ChannelBuffers<float> in32(2, 300, 5), out32(2, 300);
  EXPECT_EQ(instance.Process(kSample32, 300, in32.raw(), out32.raw(), 2, 2), kResultOk);
  EXPECT_EQ(out32.data, in32.data);
  ChannelBuffers<double> in64(2, 300, 6), out64(2, 300);
  EXPECT_EQ(instance.Process(kSample64, 300, in64.raw(), out64.raw(), 2, 2), kResultOk);
  EXPECT_EQ(out64.data, in64.data);
}

TEST_F(MisuseTest, OddBuffersStayInBounds) {
  ASSERT_TRUE(instance.Prepare(2, kSample32, 128));
  ChannelBuffers<float> in(2, 1000, 5);
  // Null channel pointers: the leading connected channels pass, the rest is left alone.
  {
    ChannelBuffers<float> out(2, 1000);
    float* outputs[2] = {out.pointers[0], nullptr};
    EXPECT_EQ(instance.Process(kSample32, 1000, in.raw(), reinterpret_cast<void**>(outputs), 2, 2), kResultOk);
    EXPECT_EQ(out.data[0], in.data[0]);
  }
  {
    ChannelBuffers<float> out(2, 1000);
    float* inputs[2] = {nullptr, in.pointers[1]};
    EXPECT_EQ(instance.Process(kSample32, 1000, reinterpret_cast<void**>(inputs), out.raw(), 2, 2), kResultOk);
    EXPECT_EQ(out.data[0], std::vector<float>(1000, 0.0f));  // no input: silence out
  }
  // Null arrays, zero channels, more channels than the bus has.
  {
    ChannelBuffers<float> out(2, 1000);
    EXPECT_EQ(instance.Process(kSample32, 1000, nullptr, out.raw(), 2, 2), kResultOk);
    EXPECT_EQ(instance.Process(kSample32, 1000, in.raw(), nullptr, 2, 2), kResultOk);
    EXPECT_EQ(instance.Process(kSample32, 1000, in.raw(), out.raw(), 0, 0), kResultOk);
    EXPECT_EQ(instance.Process(kSample32, -5, in.raw(), out.raw(), 2, 2), kResultOk);
  }
  {
    ChannelBuffers<float> wide(8, 64, 9), out(8, 64);
    EXPECT_EQ(instance.Process(kSample32, 64, wide.raw(), out.raw(), 8, 8), kResultOk);
    EXPECT_EQ(out.data[1], wide.data[1]);
  }
  // No buses at all, with and without frames.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 512;
  EXPECT_EQ(instance.processor->process(data), kResultOk);
  data.numSamples = std::numeric_limits<int32>::max();  // announced, but no audio to go with it
  EXPECT_EQ(instance.processor->process(data), kResultOk);
  data.numSamples = 0;
  EXPECT_EQ(instance.processor->process(data), kResultOk);
  data.symbolicSampleSize = 7;
  EXPECT_EQ(instance.processor->process(data), kResultFalse);
}

TEST_F(MisuseTest, AbsurdSetupsStaySafe) {
  const double rates[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          -48000.0,
                          0.0,
                          1e300,
                          1e-300,
                          5e9};
  const int blocks[] = {0, -1, 1, std::numeric_limits<int>::max()};
  for (double rate : rates) {
    for (int block : blocks) {
      ProcessSetup setup{kRealtime, kSample64, block, rate};
      ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk) << rate << " " << block;
      ChannelBuffers<double> in(2, 700, 4), out(2, 700);
      ASSERT_EQ(instance.Process(kSample64, 700, in.raw(), out.raw(), 2, 2), kResultOk);
      ASSERT_EQ(out.data, in.data) << rate << " " << block;
    }
  }
}

// Hosts initialise and terminate a single component through both of its faces; only a second
// initialize through the same face is refused, and the object lives until both faces terminate.
TEST_F(MisuseTest, BothFacesInitialiseAndTerminateInBalance) {
  EXPECT_EQ(instance.controller->initialize(nullptr), kResultOk);
  EXPECT_EQ(instance.component->initialize(nullptr), kResultFalse);
  EXPECT_EQ(instance.controller->initialize(nullptr), kResultFalse);
  EXPECT_EQ(instance.controller->terminate(), kResultOk);
  EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 1);
  ASSERT_TRUE(instance.Prepare(2, kSample64, 256));
  ChannelBuffers<double> in(2, 100, 7), out(2, 100);
  EXPECT_EQ(instance.Process(kSample64, 100, in.raw(), out.raw(), 2, 2), kResultOk);
  EXPECT_EQ(out.data, in.data);
}

}  // namespace
