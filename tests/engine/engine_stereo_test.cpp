// Balance and correlation between the two channels, and mono operation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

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

// A tone with noise whose level follows (dB, seconds) sections, each a jump or, with a
// fade, a straight line in amplitude from the level before.
struct Section {
  double db, seconds;
  bool fade = false;
};

Samples Levels(const std::vector<Section>& sections) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-0.3, 0.3);
  Samples s;
  double from = 0.0;
  for (const Section& section : sections) {
    const double to = std::pow(10.0, section.db / 20.0);  // silence at -inf dB
    const int frames = static_cast<int>(section.seconds * test::kRate);
    for (int i = 0; i < frames; ++i) {
      const double level = section.fade ? from + (to - from) * i / frames : to;
      const auto t = static_cast<double>(s.size());
      s.push_back(level * (std::sin(2.0 * std::numbers::pi * 997.0 * t / test::kRate) + noise(random)));
    }
    from = to;
  }
  return s;
}

struct LevelChangeCase {
  const char* name;
  std::vector<Section> sections;
  friend void PrintTo(const LevelChangeCase& c, std::ostream* out) { *out << c.name; }
};

class EngineLevelChanges : public ::testing::TestWithParam<LevelChangeCase> {};

// Identical channels read exactly +1 and opposite ones exactly -1 after every block, whatever
// the level does, for as long as the correlation's mean squares are above the threshold.
TEST_P(EngineLevelChanges, IdenticalAndOppositeChannelsReadExactlyOne) {
  const Samples left = Levels(GetParam().sections);
  for (const double sign : {1.0, -1.0}) {
    const Samples right = Scaled(left, sign);
    for (const int block : {1, 64, 4096}) {
      SCOPED_TRACE(testing::Message() << "right = " << sign << " x left, block " << block);
      StereoMeterEngine e = test::PreparedEngine();
      int exact = 0;
      for (size_t start = 0; start < left.size(); start += static_cast<size_t>(block)) {
        const int n = std::min(block, static_cast<int>(left.size() - start));
        e.Process(left.data() + start, right.data() + start, n, true);
        const bool audible = e.channels[0].corrSquare > 1e-10;
        ASSERT_EQ(e.readings.correlation, audible ? static_cast<float>(sign) : 0.0f)
            << "after " << start + static_cast<size_t>(n) << " frames";
        exact += audible;
      }
      EXPECT_GT(exact, 0);
    }
  }
}

// Steps up and down by 6, 20 and 60 dB, a fade to silence and a click after silence.
std::vector<LevelChangeCase> LevelChanges() {
  constexpr double kSilence = -HUGE_VAL;
  return {
      {"Down6", {{-6, 0.5}, {-12, 1.0}}},
      {"Down20", {{-6, 0.5}, {-26, 1.0}}},
      {"Down60", {{-6, 0.5}, {-66, 1.0}}},
      {"Up6", {{-12, 0.5}, {-6, 1.0}}},
      {"Up20", {{-26, 0.5}, {-6, 1.0}}},
      {"Up60", {{-66, 0.5}, {-6, 1.0}}},
      {"FadeToSilence", {{-6, 0.5}, {kSilence, 2.0, true}, {kSilence, 5.0}}},
      {"ClickAfterSilence", {{kSilence, 0.5}, {0, 0.0001}, {kSilence, 4.0}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Signals, EngineLevelChanges, ::testing::ValuesIn(LevelChanges()), test::CaseName{});

// Levels so large that the product of the two mean squares overflows still read a finite
// correlation in range; identical and opposite channels still read exactly +1 and -1.
TEST(EngineStereo, HugeLevelsReadACorrelationInRange) {
  struct Case {
    double left, right;  // amplitudes of the tones; a negative one inverts it
    double rightHz;
    std::optional<float> correlation;
  };
  const Case cases[] = {
      {1e100, 1e100, 1000.0, 1.0f}, {1e100, -1e100, 1000.0, -1.0f}, {1e150, 1e150, 1000.0, 1.0f},
      {1e100, 1e120, 1500.0, {}},   {1e100, -1e130, 1000.0, {}},    {1e160, 1e160, 1000.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " and " << c.right << " at " << c.rightHz << " Hz");
    StereoMeterEngine e = test::PreparedEngine();
    test::FeedStereo(e, Sine(c.left, 1000.0, 48000), Sine(c.right, c.rightHz, 48000), 4096);
    EXPECT_TRUE(std::isinf(e.channels[0].corrSquare * e.channels[1].corrSquare));
    const float r = e.readings.correlation;
    EXPECT_TRUE(r >= -1.0f && r <= 1.0f) << r;
    if (c.correlation) {
      EXPECT_EQ(r, *c.correlation);
    }
  }
}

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
