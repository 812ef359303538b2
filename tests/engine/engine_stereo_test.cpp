// Balance and correlation between the two channels, and mono operation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::Constant;
using test::Samples;
using test::Scaled;
using test::Sine;

constexpr int kFrames = 2 * 48000;  // long enough for both averages to settle

// The signals are functions, so the long sample blocks are built when a case runs, not when the
// cases are registered.
struct StereoCase {
  const char* name;
  std::function<Samples()> left;
  std::function<Samples()> right;
  bool stereo;
  // When false, Feed gets a null right pointer, although the right signal is still generated.
  bool passRight;
  float balance;
  float balanceTolerance;  // 0: exact
  float correlation;
  float correlationTolerance;
};

Samples Tone() { return Sine(0.8, 1000.0, kFrames); }

class EngineStereo : public ::testing::TestWithParam<StereoCase> {};

TEST_P(EngineStereo, BalanceAndCorrelation) {
  const StereoCase& c = GetParam();
  StereoMeterEngine e = test::PreparedEngine();
  const Samples left = c.left();
  const Samples right = c.right();
  test::Feed(e, left, c.passRight ? &right : nullptr, c.stereo);

  // A tolerance of 0 marks results that must come out exactly, such as 0 for equal channels or the
  // limits -1 and 1 when one channel is silent.
  if (c.balanceTolerance == 0.0f) {
    EXPECT_EQ(e.readings.balance, c.balance);
  } else {
    EXPECT_NEAR(e.readings.balance, c.balance, c.balanceTolerance);
  }
  if (c.correlationTolerance == 0.0f) {
    EXPECT_EQ(e.readings.correlation, c.correlation);
  } else {
    EXPECT_NEAR(e.readings.correlation, c.correlation, c.correlationTolerance);
  }
  // The limits hold apart from the tolerance: an expected 1 with 1e-3 would otherwise let 1.0005
  // pass.
  EXPECT_GE(e.readings.correlation, -1.0f);
  EXPECT_LE(e.readings.correlation, 1.0f);
}

// Negative balance leans left, positive leans right. Doubling the amplitude gives four times the
// mean square, about 6.02 dB, and 6.02 / 24 is 0.25086. Quadrature and unequal frequencies have
// products that average out to about 0, hence the looser 0.01 on correlation.
INSTANTIATE_TEST_SUITE_P(
    Signals, EngineStereo,
    ::testing::Values(
        StereoCase{"SameSignal", Tone, Tone, true, true, 0.0f, 0.0f, 1.0f, 1e-3f},
        StereoCase{"OppositePhase", Tone, [] { return Scaled(Tone(), -1.0); }, true, true, 0.0f, 0.0f, -1.0f, 1e-3f},
        // The right mean square is 0, so the product is 0 and the correlation reads 0.
        StereoCase{"LeftOnly", Tone, [] { return Constant(0.0, kFrames); }, true, true, -1.0f, 0.0f, 0.0f, 0.0f},
        StereoCase{"RightOnly", [] { return Constant(0.0, kFrames); }, Tone, true, true, 1.0f, 0.0f, 0.0f, 0.0f},
        // 10 * log10(4) / 24
        StereoCase{"RightTwiceLeft", [] { return Scaled(Tone(), 0.5); }, Tone, true, true, 0.25086f, 1e-4f, 1.0f,
                   1e-3f},
        StereoCase{"LeftTwiceRight", Tone, [] { return Scaled(Tone(), 0.5); }, true, true, -0.25086f, 1e-4f, 1.0f,
                   1e-3f},
        StereoCase{"Quadrature", Tone, [] { return Sine(0.8, 1000.0, kFrames, std::numbers::pi / 2); }, true, true,
                   0.0f, 1e-3f, 0.0f, 0.01f},
        StereoCase{"DifferentFrequencies", Tone, [] { return Sine(0.8, 1500.0, kFrames); }, true, true, 0.0f, 1e-3f,
                   0.0f, 0.01f},
        // Mono measures the left samples for both channels, whatever the right pointer holds.
        StereoCase{"MonoIgnoresRight", Tone, [] { return Constant(0.0, kFrames); }, false, true, 0.0f, 0.0f, 1.0f,
                   0.0f},
        StereoCase{"MonoWithoutRight", Tone, Tone, false, false, 0.0f, 0.0f, 1.0f, 0.0f},
        StereoCase{"StereoWithoutRight", Tone, Tone, true, false, 0.0f, 0.0f, 1.0f, 1e-3f}),
    test::CaseName{});

// The parameterised cases run under the prefix Signals/, so this plain test forms a suite of its
// own despite the shared name.
TEST(EngineStereo, MonoMeasuresLeftForBothChannels) {
  StereoMeterEngine e = test::PreparedEngine();
  const Samples tone = Sine(0.3, 440.0, 30000);
  test::FeedMono(e, tone);
  // Compares the internal state as well, since rounded float readings could agree while the state
  // behind them differs.
  EXPECT_TRUE(test::SameBits(e.channels[0], e.channels[1]));
  // Even indices are left and the next odd one is right: i = 6 compares rmsDb[0] with rmsDb[1].
  for (int i = 0; i < 10; i += 2) EXPECT_EQ(e.readings[i], e.readings[i + 1]) << "field " << i;
}

}  // namespace
}  // namespace kelvane
