// The level mapping of the outer scales and the colour helpers of the bars.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "editor/LevelBars.h"

namespace kelvane {

// Checks the pure functions behind the bars with tables of inputs and exact results: the mapping
// from dB to a row, the smoothstep curve, and the colour blends built on such curves. Clamping and
// the handling of NaN and infinities are covered in the same tables. The printer for Rgb sits
// outside the unnamed namespace, in the namespace of its type, where GoogleTest's lookup finds it.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LevelToY, EveryThreeDbMarkLandsOnTheScaleTable) {
  // The marks are not evenly spaced: 0 to -3 dB takes about 32.4 px, -21 to -24 only about 29.2. A
  // single linear formula can't replace the table.
  const float rows[17] = {219.01367f, 251.44531f, 284.27734f, 317.10938f, 348.33984f, 381.57227f,
                          412.80273f, 441.63086f, 470.85938f, 498.48633f, 524.51172f, 550.13672f,
                          575.76172f, 600.98633f, 626.61133f, 652.23633f, 678.26172f};
  for (int k = 0; k <= 16; ++k) EXPECT_EQ(LevelToY(-3.0f * static_cast<float>(k)), rows[k]) << "mark " << k;
}

// Between two marks the row is interpolated linearly. For -47 dB that is two thirds of the way
// from 652.23633 to 678.26172, or 669.58661. NaN goes to the bottom, like silence.
TEST(LevelToY, BetweenMarksAndOutOfRange) {
  struct Case {
    float db;
    float y;
  } cases[] = {
      {-47.0f, 669.58661f},
      {-4.5f, (628.0f + 710.0f) / 2.0f * 0.400390625f},  // half way between -3 and -6
      {-1.5f, (547.0f + 628.0f) / 2.0f * 0.400390625f},
      {0.0f, 219.01367f},
      {6.0f, 219.01367f},
      {kInf, 219.01367f},
      {-48.0f, 678.26172f},
      {-48.5f, 678.26172f},
      {-90.0f, 678.26172f},
      {-100.0f, 678.26172f},
      {-kInf, 678.26172f},
      {kNaN, 678.26172f},
  };
  for (const Case& c : cases) EXPECT_EQ(LevelToY(c.db), c.y) << c.db << " dB";
}

// Infinity gives 0 although the finite 2 clamps to 1: the finite check comes before the clamp. For
// 0.25 the curve gives 0.0625 * (3 - 0.5) = 0.15625.
TEST(Smoothstep, ClampsAndTreatsNonFiniteAsZero) {
  struct Case {
    float t;
    float out;
  } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.15625f}, {-1.0f, 0.0f},
               {2.0f, 1.0f}, {kNaN, 0.0f}, {kInf, 0.0f}, {-kInf, 0.0f}};
  for (const Case& c : cases) EXPECT_EQ(Smoothstep(c.t), c.out) << c.t;
}

// A non-finite t returns the first colour, even +infinity, which a plain clamp would turn into the
// second.
TEST(LerpColor, RoundsHalvesAwayFromZeroAndClampsT) {
  struct Case {
    Rgb from, to;
    float t;
    Rgb out;
  } cases[] = {
      {{0, 0, 0}, {1, 3, 255}, 0.5f, {1, 2, 128}},  // 0.5, 1.5 and 127.5 round up
      {{1, 3, 255}, {0, 0, 0}, 0.5f, {1, 2, 128}},  // the same halves from above
      {{10, 20, 30}, {110, 120, 130}, 0.25f, {35, 45, 55}},
      {{10, 20, 30}, {110, 120, 130}, -3.0f, {10, 20, 30}},
      {{10, 20, 30}, {110, 120, 130}, 7.0f, {110, 120, 130}},
      {{10, 20, 30}, {110, 120, 130}, kNaN, {10, 20, 30}},
      {{10, 20, 30}, {110, 120, 130}, kInf, {10, 20, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(LerpColor(c.from, c.to, c.t), c.out) << c.t;
}

// Positions outside 0 to 1 take the nearest end colour, but +infinity takes the first one, as NaN
// does.
TEST(PeakStripColor, GradientStopsGiveTheirColours) {
  struct Case {
    float s;
    Rgb out;
  } cases[] = {
      {0.0f, {213, 108, 14}},         {0.07105493f, {238, 141, 26}}, {0.14210986f, {251, 184, 67}},
      {0.19710985f, {252, 226, 174}}, {0.58f, {250, 242, 222}},      {1.0f, {244, 245, 236}},
      {-0.5f, {213, 108, 14}},        {1.5f, {244, 245, 236}},       {kNaN, {213, 108, 14}},
      {kInf, {213, 108, 14}},
  };
  for (const Case& c : cases) EXPECT_EQ(PeakStripColor(c.s), c.out) << c.s;
}

// The tint blends between 4.5 and 14, and stop picks the upper (0) or lower (1) end. At 9.25 the
// red channel is 39 + 0.5 * 207 = 142.5, which rounds to 143.
TEST(DynamicBarColor, LowTintIsCyanBlueHighTintNearWhite) {
  struct Case {
    float tint, stop;
    Rgb out;
  } cases[] = {
      {0.0f, 0.0f, {39, 228, 248}},   {0.0f, 1.0f, {0, 183, 230}},    {4.5f, 0.0f, {39, 228, 248}},
      {4.5f, 1.0f, {0, 183, 230}},    {14.0f, 0.0f, {246, 252, 251}}, {14.0f, 1.0f, {206, 235, 242}},
      {24.0f, 0.0f, {246, 252, 251}}, {kNaN, 0.0f, {39, 228, 248}},   {kInf, 1.0f, {0, 183, 230}},
      {9.25f, 0.0f, {143, 240, 250}},  // half way: smoothstep(0.5) = 0.5 of each channel's difference
  };
  for (const Case& c : cases) EXPECT_EQ(DynamicBarColor(c.tint, c.stop), c.out) << c.tint << " at " << c.stop;
}

}  // namespace
}  // namespace kelvane
