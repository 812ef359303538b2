// The audio a host hears back: output equals input bit for bit, in every sample
// size, channel count and buffer arrangement, bypassed or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "platform/framework/ScopedFlushDenormals.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;
using kelvane::testing::ParamChanges;

// One combination of format, buffer arrangement and block length. frames may be larger than
// maxBlock, which is the length announced to Prepare.
struct PassCase {
  int sampleSize;
  int channels;
  // When set, input and output are the same channel buffers, so processing overwrites what it
  // reads.
  bool inPlace;
  int maxBlock;
  int frames;  // per process call
  bool bypass;
};

// Labels a failure. Stereo 32-bit samples in place, with 37 frames of an announced 512 and bypass
// on, read "32-bit stereo in-place 37/512 bypassed".
std::string Name(const PassCase& c) {
  return std::string(c.sampleSize == kSample32 ? "32-bit " : "64-bit ") + (c.channels == 1 ? "mono " : "stereo ") +
         (c.inPlace ? "in-place " : "separate ") + std::to_string(c.frames) + "/" + std::to_string(c.maxBlock) +
         (c.bypass ? " bypassed" : "");
}

// Sample must be the type that c.sampleSize stands for: the buffers travel as untyped pointers,
// and a mismatch would make the module read them at the wrong width.
template <class Sample>
void RunPassThrough(Instance& instance, const PassCase& c) {
  ChannelBuffers<Sample> in(c.channels, c.frames, 7);
  // Copied before the first call, because in place the input is overwritten and comparing it with
  // itself would prove nothing.
  const auto expected = in.data;
  ChannelBuffers<Sample> separate(c.channels, c.frames);
  ChannelBuffers<Sample>& out = c.inPlace ? in : separate;
  ParamChanges bypass = kelvane::testing::BypassChange(c.bypass ? 1.0 : 0.0);
  // Three blocks on one instance also show errors that state carried from call to call would
  // cause. In place, the output of one block is the input of the next, so a change made once stays
  // visible.
  for (int block = 0; block < 3; ++block) {
    // A failed ASSERT leaves this function only. The caller's loop still goes on to the next case.
    ASSERT_EQ(instance.Process(c.sampleSize, c.frames, in.raw(), out.raw(), c.channels, c.channels, &bypass),
              kResultOk);
    for (int ch = 0; ch < c.channels; ++ch) {
      // Compared as bytes, because == would take -0.0 for 0.0 and would find a NaN different from
      // itself.
      ASSERT_EQ(std::memcmp(out.data[ch].data(), expected[ch].data(), expected[ch].size() * sizeof(Sample)), 0)
          << Name(c) << " channel " << ch << " block " << block;
    }
  }
}

class PassThroughTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use module.factory
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(module.ok()) << module.error; }
  LoadedModule module{BundleModulePath()};
};

TEST_F(PassThroughTest, OutputEqualsInputBitForBit) {
  std::vector<PassCase> cases;
  for (int sampleSize : {kSample32, kSample64}) {
    for (int channels : {1, 2}) {
      for (bool inPlace : {false, true}) {
        for (bool bypass : {false, true}) {
          // A full block, then a short one, then one longer than announced: 1000 frames are 15
          // times 64 plus 40, not a whole number of announced blocks. With two choices for each of
          // the four loops this makes 48 cases.
          cases.push_back({sampleSize, channels, inPlace, 512, 512, bypass});
          cases.push_back({sampleSize, channels, inPlace, 512, 37, bypass});
          // A host passing more than it announced is served in stretches.
          cases.push_back({sampleSize, channels, inPlace, 64, 1000, bypass});
        }
      }
    }
  }
  for (const PassCase& c : cases) {
    // Created anew for each case, so that bypass and setup from an earlier case cannot hide a
    // fault in this one.
    Instance instance;
    ASSERT_TRUE(instance.Create(module.factory));
    ASSERT_TRUE(instance.Prepare(c.channels, c.sampleSize, c.maxBlock)) << Name(c);
    if (c.sampleSize == kSample32) {
      RunPassThrough<float>(instance, c);
    } else {
      RunPassThrough<double>(instance, c);
    }
  }
}

// Subnormal, infinite and NaN samples are samples too: they come back as they went in,
// signalling NaNs and payloads included, in place or not, and also when the host itself
// runs with flush-to-zero and denormals-are-zero.
TEST_F(PassThroughTest, SpecialSamplesPassUnchanged) {
  // 1e-40f lies below the smallest normal float, about 1.18e-38, and is therefore subnormal. The
  // NaNs with chosen bits are made by bit_cast, since quiet_NaN gives a single pattern.
  const float floats[] = {std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          1e-40f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          std::bit_cast<float>(0x7F800001u),
                          std::bit_cast<float>(0xFFC12345u),
                          -0.0f,
                          std::numeric_limits<float>::max()};
  const double doubles[] = {std::numeric_limits<double>::denorm_min(),    -1e-310,
                            std::numeric_limits<double>::infinity(),      std::numeric_limits<double>::quiet_NaN(),
                            std::bit_cast<double>(0x7FF0000000000001ull), -0.0,
                            std::numeric_limits<double>::lowest()};
  constexpr int kFloats = static_cast<int>(std::size(floats));
  constexpr int kDoubles = static_cast<int>(std::size(doubles));
  Instance instance;
  ASSERT_TRUE(instance.Create(module.factory));
  // Prepared once for 32-bit samples, although the second half of the loop passes 64-bit ones. The
  // test thus also expects process to follow the sample size of the call and not that of the
  // setup.
  ASSERT_TRUE(instance.Prepare(2, kSample32, 64));
  for (const bool hostFlushes : {false, true}) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << "host flushes " << hostFlushes << ", in place " << inPlace);
      // The optional makes the guard conditional while it still lasts to the end of the iteration,
      // so it covers both process calls below.
      std::optional<kelvane::ScopedFlushDenormals> hostMode;
      if (hostFlushes) hostMode.emplace();
      {
        ChannelBuffers<float> in(2, kFloats), separate(2, kFloats);
        for (auto& channel : in.data) std::copy(std::begin(floats), std::end(floats), channel.begin());
        ChannelBuffers<float>& out = inPlace ? in : separate;
        ASSERT_EQ(instance.Process(kSample32, kFloats, in.raw(), out.raw(), 2, 2), kResultOk);
        // The byte comparison is also independent of the flush mode still active here. With
        // denormals taken as zero, a floating-point == would accept a subnormal that came back as
        // 0.
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(std::memcmp(out.data[ch].data(), floats, sizeof floats), 0) << ch;
      }
      {
        ChannelBuffers<double> in(2, kDoubles), separate(2, kDoubles);
        for (auto& channel : in.data) std::copy(std::begin(doubles), std::end(doubles), channel.begin());
        ChannelBuffers<double>& out = inPlace ? in : separate;
        ASSERT_EQ(instance.Process(kSample64, kDoubles, in.raw(), out.raw(), 2, 2), kResultOk);
        for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(std::memcmp(out.data[ch].data(), doubles, sizeof doubles), 0) << ch;
      }
    }
  }
}

TEST_F(PassThroughTest, SetupRefusesUnknownSampleSizes) {
  Instance instance;
  ASSERT_TRUE(instance.Create(module.factory));
  // The 2 is the sample size, neither kSample32 nor kSample64. The second call shows that a
  // refused setup does not stand in the way of a valid one.
  ProcessSetup setup{kRealtime, 2, 512, 48000.0};
  EXPECT_EQ(instance.processor->setupProcessing(setup), kResultFalse);
  setup.symbolicSampleSize = kSample64;
  EXPECT_EQ(instance.processor->setupProcessing(setup), kResultOk);
}

}  // namespace
