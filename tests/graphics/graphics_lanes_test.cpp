// The rasteriser's lane type: the results the pixels depend on, lane by lane, at the edges of
// their ranges. The vector lanes and their plain twin (the scalar-lanes build) both run this.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/graphics/Lanes.h"

namespace kelvane {
namespace {

using raster::lanes::D2;
using raster::lanes::F4;
using raster::lanes::I4;
using raster::lanes::Over4;
using raster::lanes::OverSet;
using raster::lanes::P4;

uint32_t Channel(uint32_t p, int c) { return (p >> (8 * c)) & 255u; }

// A value the compiler cannot fold, so that the lanes' own conversions run.
float Opaque(float x) {
  volatile float v = x;
  return v;
}

TEST(Lanes, OverIsSourcePlusDestinationTimesOneMinusAlphaRounded) {
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t d = 0; d < 256; d += 5) {
      const uint32_t src = a << 24 | (a / 2) << 16 | (a / 3) << 8 | a / 4;
      const uint32_t dst = d << 24 | (255 - d) << 16 | d << 8 | (d * 7) % 256;
      uint32_t want = 0;
      for (int c = 0; c < 4; ++c) want |= (Channel(src, c) + (Channel(dst, c) * (255 - a) + 127) / 255) << (8 * c);
      const Over4 over(P4::Splat(src));
      const P4 all = over.Apply(P4::Splat(dst));
      EXPECT_EQ(all.Lane<0>(), want);
      EXPECT_EQ(all.Lane<3>(), want);
      EXPECT_EQ(over.ApplyLow(P4::Pair(dst, dst)).Lane<1>(), want);
      EXPECT_EQ((OverSet(P4::Set(0, src, 0, 0)).Take<1, 1, 1, 1>().Apply(P4::Splat(dst)).Lane<2>()), want);
      EXPECT_EQ(raster::lanes::OverPixel(src, 255 - a, dst), want);
    }
  }
}

TEST(Lanes, ColoursRoundHalfUpAndSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float r, g, b, a;
    uint32_t want;
  };
  const Case cases[] = {
      {0.0f, 0.49f, 0.5f, 254.5f, 0xFF010000u},
      // Beyond the int range a value converts to INT32_MIN, which saturates to 0.
      {255.4f, 300.0f, -3.0f, 1e30f, 0x0000FFFFu},
      {nan, -1e30f, 127.49f, 128.5f, 0x817F0000u},
  };
  for (const Case& c : cases) {
    const F4 colour = F4::Set(Opaque(c.r), Opaque(c.g), Opaque(c.b), Opaque(c.a));
    EXPECT_EQ(P4::RoundOne(colour), c.want);
    EXPECT_EQ((P4::Round(F4::Splat(0.0f), colour, colour, colour).Lane<1>()), c.want);
  }
}

TEST(Lanes, FloatAndIntegerLanesFollowTheVectorRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Min and Max give the second operand where either is not a number.
  float out[4];
  Min(F4::Set(nan, 1.0f, 2.0f, -0.0f), F4::Set(5.0f, nan, 1.0f, 0.0f)).Store(out);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_FALSE(std::signbit(out[3]));
  Max(F4::Set(nan, 1.0f, 2.0f, 0.0f), F4::Set(5.0f, nan, 1.0f, -0.0f)).Store(out);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], 2.0f);
  EXPECT_TRUE(std::signbit(out[3]));
  int ints[4];
  I4::Floor(F4::Set(-1.5f, 2.0f, 2.5f, -0.0f)).Store(ints);
  EXPECT_EQ(ints[0], -2);
  EXPECT_EQ(ints[1], 2);
  EXPECT_EQ(ints[2], 2);
  EXPECT_EQ(ints[3], 0);
  I4::Ceil(F4::Set(-1.5f, 2.0f, 2.5f, 1e-7f)).Store(ints);
  EXPECT_EQ(ints[0], -1);
  EXPECT_EQ(ints[1], 2);
  EXPECT_EQ(ints[2], 3);
  EXPECT_EQ(ints[3], 1);
  I4::Truncate(F4::Set(Opaque(nan), Opaque(3e9f), Opaque(-3e9f), Opaque(-7.9f))).Store(ints);
  EXPECT_EQ(ints[0], INT32_MIN);
  EXPECT_EQ(ints[1], INT32_MIN);
  EXPECT_EQ(ints[2], INT32_MIN);
  EXPECT_EQ(ints[3], -7);
  EXPECT_TRUE(AllBetween(F4::Set(1, 2, 3, 4), F4::Splat(0.5f), F4::Splat(4.5f)));
  EXPECT_FALSE(AllBetween(F4::Set(1, 2, nan, 4), F4::Splat(0.5f), F4::Splat(4.5f)));
  EXPECT_FALSE(AllBetween(F4::Set(1, 2, 3, 4.5f), F4::Splat(0.5f), F4::Splat(4.5f)));
  CoverWhere(F4::Set(0.25f, 0.0f, 0.5f, 0.0f), F4::Set(0.75f, 2.0f, 0.5f, 1.0f), I4::Set(-1, -1, -1, 0)).Store(out);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 0.0f);
  // Two quotients at once, each the one division gives.
  const D2 q = D2::Set(1.0, -2.5e-308) / D2::Set(3.0, 7.0);
  EXPECT_EQ(q.Lane<0>(), 1.0 / 3.0);
  EXPECT_EQ(q.Lane<1>(), -2.5e-308 / 7.0);
}

}  // namespace
}  // namespace kelvane
