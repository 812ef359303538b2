// The block-end decibels by way of the natural logarithm read exactly what the library's log10
// gives: over the whole range of levels, mean squares and ratios, and beside every kind of
// boundary between two floats, where the two logarithms may round apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "plugin/Decibels.h"

namespace kelvane {
namespace {

float LibraryAmplitude(double level) { return static_cast<float>(20.0 * std::log10(decibels::Floored(level))); }

float LibraryBalance(double ratio) {
  const double v = 10.0 * std::log10(ratio) / 24.0;
  return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0));
}

// A level read directly and as the root of its square, the way the RMS reading takes it.
void ExpectLibraryReading(double level) {
  ASSERT_EQ(decibels::Amplitude(level), LibraryAmplitude(level)) << level;
  const double meanSquare = level * level;
  ASSERT_EQ(decibels::RootAmplitude(meanSquare), LibraryAmplitude(std::sqrt(meanSquare))) << meanSquare;
}

// Doubles around `centre`: itself and its neighbours up to `steps` units in the last place away.
std::vector<double> Around(double centre, int steps) {
  std::vector<double> out{centre};
  double up = centre, down = centre;
  for (int i = 0; i < steps; ++i) {
    up = std::nextafter(up, HUGE_VAL);
    down = std::nextafter(down, -HUGE_VAL);
    out.push_back(up);
    out.push_back(down);
  }
  return out;
}

TEST(EngineDecibels, LevelsReadAsTheLibraryGivesThem) {
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> exponent(-8.0, 300.0);
  for (int i = 0; i < 1000000; ++i) {
    ExpectLibraryReading(std::pow(10.0, exponent(random) - 6.0));
  }
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const double level : {0.0, -1.0, 1e-5, 1e-6, 1.0, 0.5, 2.0, 1e150, kMax, HUGE_VAL, std::nextafter(1.0, 0.0)}) {
    ExpectLibraryReading(level);
  }
}

// Levels whose decibels lie on or beside the midpoint between two floats, from the -100 dB
// floor to far above full scale, beside the float boundaries at powers of two, and next to 0 dB,
// where the rounding of a root weighs most.
TEST(EngineDecibels, LevelsBesideARoundingBoundary) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> db(-100.0f, 120.0f);
  std::vector<float> readings;
  for (int i = 0; i < 20000; ++i) readings.push_back(db(random));
  for (float p = 0x1p-24f; p <= 64.0f; p *= 2.0f) readings.insert(readings.end(), {p, -p});
  for (const float f : readings) {
    const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, HUGE_VALF))) / 2.0;
    for (const double level : Around(std::pow(10.0, midpoint / 20.0), 40)) ExpectLibraryReading(level);
  }
}

TEST(EngineDecibels, BalanceReadsAsTheLibraryGivesIt) {
  std::mt19937_64 random(37);
  std::uniform_real_distribution<double> exponent(-30.0, 30.0);
  for (int i = 0; i < 300000; ++i) {
    const double ratio = std::pow(10.0, exponent(random));
    ASSERT_EQ(decibels::Balance(ratio), LibraryBalance(ratio)) << ratio;
  }
  // Beside the 24 dB clamp, beside float boundaries inside it, and the extremes.
  std::vector<double> centres = {std::pow(10.0, 2.4), std::pow(10.0, -2.4), 1.0};
  std::uniform_real_distribution<float> balance(-1.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    const float f = balance(random);
    const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, HUGE_VALF))) / 2.0;
    centres.push_back(std::pow(10.0, midpoint * 2.4));
  }
  for (const double centre : centres) {
    for (const double ratio : Around(centre, 40)) {
      ASSERT_EQ(decibels::Balance(ratio), LibraryBalance(ratio)) << ratio;
    }
  }
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const double ratio : {0.0, 1e-300, kMax, HUGE_VAL, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(decibels::Balance(ratio), LibraryBalance(ratio)) << ratio;
  }
}

}  // namespace
}  // namespace kelvane
