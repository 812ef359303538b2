// Geometry and colours of the vertical elements, recorded call by call.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "editor/LevelBars.h"
#include "editor/MeterPalette.h"
#include "tests/editor/RecordingGraphics.h"

namespace kelvane {
namespace {

using test::RecordingGraphics;
using Op = RecordingGraphics::Op;

// Runs the bar-drawing functions against a recorder and compares the calls they make, in order,
// with expected operations, rectangles, gradients and colours. The position in g.calls matters:
// the strip and the RMS bar put their held marker last, over the fill, while the dynamic bar
// clears, outlines and fills a path before its two edge lines. Float comparisons are exact, so the
// expected values are built from sums in a chosen order, and regrouping one can change its last
// bit. Non-finite and out-of-range levels go through the same checks as ordinary ones.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr float kTop = 219.01367f;
constexpr float kBottom = 678.26172f;
// Must stay equal to kBottom - kTop (678.26172 - 219.01367). The dynamic scale below it is about
// 0.4 px shorter, so the two heights are not interchangeable.
constexpr float kOuterHeight = 459.24805f;
constexpr float kDynamicHeight = 458.84766f;

// The 37 rows bound 36 steps, and each row gives a left mark followed by a right one, hence 74
// calls and the 2 * i indexing.
TEST(DynamicScaleTicks, ThirtySevenPairsOnTheRoundedRows) {
  const int rows[37] = {219, 232, 245, 257, 270, 283, 295, 308, 321, 334, 346, 359, 372, 385, 397, 410, 423, 436, 448,
                        461, 474, 487, 499, 512, 525, 538, 550, 563, 576, 589, 601, 614, 627, 640, 652, 665, 678};
  RecordingGraphics g;
  DrawDynamicScaleTicks(g);
  ASSERT_EQ(g.calls.size(), 74u);
  for (int i = 0; i < 37; ++i) {
    const auto& left = g.calls[2 * i];
    const auto& right = g.calls[2 * i + 1];
    ASSERT_EQ(left.op, Op::FillRect);
    ASSERT_EQ(right.op, Op::FillRect);
    // Every third row is a longer, thicker and brighter mark: rows 0, 3, 6 and so on up to 36,
    // which makes 13 of the 37.
    const bool major = i % 3 == 0;
    const float length = major ? 3.6f : 2.6f;
    const float thickness = major ? 1.25f : 1.05f;
    const IColor color = major ? IColor{255, 244, 247, 246} : IColor{255, 212, 223, 220};
    // The listed row is the middle of the mark, so half the thickness goes above it: row 219 with
    // 1.25 starts at 218.375. The left mark ends at its fixed x and the right one starts at its
    // own, so extra length grows outwards.
    const float top = static_cast<float>(rows[i]) - thickness / 2.0f;
    EXPECT_EQ(left.rect, IRECT(103.31378f - length, top, 103.31378f, top + thickness)) << "row " << i;
    EXPECT_EQ(right.rect, IRECT(157.06744f, top, 157.06744f + length, top + thickness)) << "row " << i;
    EXPECT_EQ(left.color, color);
    EXPECT_EQ(right.color, color);
  }
  EXPECT_FALSE(g.AnyBlend());
}

// A level of 0 dB fills the strip from top to bottom, so the path rectangle and the gradient span
// coincide here.
TEST(PeakStrip, FullStripIsOneGradientOverTheWholeScale) {
  RecordingGraphics g;
  DrawPeakStrip(g, 45.7478f, kTop, kOuterHeight, 0.0f, -90.0f);
  ASSERT_EQ(g.calls.size(), 4u);
  EXPECT_EQ(g.calls[0].op, Op::PathClear);
  EXPECT_EQ(g.calls[1].op, Op::PathRect);
  EXPECT_EQ(g.calls[1].rect, IRECT(45.7478f, kTop, 45.7478f + 3.2f, kBottom));
  const auto& fill = g.calls[2];
  ASSERT_EQ(fill.op, Op::PathFill);
  EXPECT_EQ(fill.pattern.mType, EPatternType::Linear);
  EXPECT_EQ(fill.pattern.mX1, 45.7478f);
  EXPECT_EQ(fill.pattern.mY1, kTop);
  EXPECT_EQ(fill.pattern.mX2, 45.7478f);
  EXPECT_EQ(fill.pattern.mY2, kBottom);
  EXPECT_EQ(fill.fill.mFillRule, EFillRule::Winding);
  EXPECT_FALSE(fill.fill.mPreserve);
  // These are the stops that PeakStripColor is tested against in level_scale_and_colours_test.cpp;
  // a change to the colours has to reach both tables.
  const IColorStop stops[6] = {{{255, 213, 108, 14}, 0.0f},        {{255, 238, 141, 26}, 0.07105493f},
                               {{255, 251, 184, 67}, 0.14210986f}, {{255, 252, 226, 174}, 0.19710985f},
                               {{255, 250, 242, 222}, 0.58f},      {{255, 244, 245, 236}, 1.0f}};
  ASSERT_EQ(fill.pattern.NStops(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fill.pattern.GetStop(i).mColor, stops[i].mColor) << "stop " << i;
    EXPECT_EQ(fill.pattern.GetStop(i).mOffset, stops[i].mOffset) << "stop " << i;
  }
  // Held peak at -90 dB: the marker sits at the bottom of the scale.
  EXPECT_EQ(g.calls[3].op, Op::FillRect);
  EXPECT_EQ(g.calls[3].color, palette::kRed);
  // The marker is 2.1 high and starts 0.9 above the level, so 1.2 lies below it. It is 4.0 wide
  // against the strip's 3.2 and so sticks out 0.4 on each side.
  const float yh = kBottom - 0.9f;
  EXPECT_EQ(g.calls[3].rect, IRECT(45.7478f - 0.4f, yh, 45.7478f - 0.4f + 4.0f, yh + 2.1f));
  EXPECT_FALSE(g.AnyBlend());
}

// The path starts at the row of -12 dB, 348.33984, yet the gradient still runs from kTop to
// kBottom. A colour therefore belongs to a height on the scale; tying the gradient to the filled
// part would shift the colours with every change of level.
TEST(PeakStrip, PartialStripKeepsTheGradientOverTheWholeScale) {
  RecordingGraphics g;
  DrawPeakStrip(g, 212.34604f, kTop, kOuterHeight, -12.0f, -3.0f);
  ASSERT_EQ(g.calls.size(), 4u);
  EXPECT_EQ(g.calls[1].rect, IRECT(212.34604f, 348.33984f, 212.34604f + 3.2f, kBottom));
  EXPECT_EQ(g.calls[2].pattern.mY1, kTop);
  EXPECT_EQ(g.calls[2].pattern.mY2, kBottom);
  EXPECT_EQ(g.calls[3].rect.T, 251.44531f - 0.9f);
}

// With nothing to fill, even the path clear is left out, so the marker is the first and only call.
// The held peak of 0 dB puts it at the top, independent of the value.
TEST(PeakStrip, AtOrBelowTheBottomOnlyTheHeldMarkerIsDrawn) {
  for (float value : {-48.0f, -90.0f, -kInf, kNaN}) {
    RecordingGraphics g;
    DrawPeakStrip(g, 45.7478f, kTop, kOuterHeight, value, 0.0f);
    ASSERT_EQ(g.calls.size(), 1u) << value;
    EXPECT_EQ(g.calls[0].op, Op::FillRect);
    EXPECT_EQ(g.calls[0].rect.T, kTop - 0.9f);
  }
}

// Values above 0 dB, +infinity included, give the full 278 segments; NaN and -infinity give none,
// like -48 dB.
TEST(RmsBar, SegmentsAreCountedFromTheBottom) {
  struct Case {
    float value;
    int segments;
    // The three counts must add up to segments, as in 133 + 52 + 93 = 278. At -47 dB the five
    // lowest segments all have the low colour.
    int low, mid, orange;  // segments of each colour
  } cases[] = {
      {0.0f, 278, 133, 52, 93}, {kInf, 278, 133, 52, 93}, {12.0f, 278, 133, 52, 93}, {-47.0f, 5, 5, 0, 0},
      {-48.0f, 0, 0, 0, 0},     {-90.0f, 0, 0, 0, 0},     {-kInf, 0, 0, 0, 0},       {kNaN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RecordingGraphics g;
    DrawRmsBar(g, 57.18475f, kTop, 17.917889f, kOuterHeight, c.value, -90.0f);
    // One call more than the segments, because the hold marker is drawn even when the bar is
    // empty.
    ASSERT_EQ(static_cast<int>(g.calls.size()), c.segments + 1) << c.value;
    int low = 0, mid = 0, orange = 0;
    for (int i = 0; i < c.segments; ++i) {
      const auto& seg = g.calls[i];
      ASSERT_EQ(seg.op, Op::FillRect);
      EXPECT_EQ(seg.rect.L, 57.18475f + 0.7f);
      // Width first, then the left edge: the grouping decides how the float sum rounds, and this
      // comparison has no tolerance. The segment is inset by 0.7 on both sides, which is where the
      // 1.4 comes from.
      EXPECT_EQ(seg.rect.R, (17.917889f - 1.4f) + (57.18475f + 0.7f));
      EXPECT_EQ(seg.rect.B, seg.rect.T + 1.5f);
      low += seg.color == IColor{255, 241, 242, 226};
      mid += seg.color == IColor{255, 251, 225, 165};
      orange += seg.color == palette::kOrange;
    }
    EXPECT_EQ(low, c.low) << c.value;
    EXPECT_EQ(mid, c.mid) << c.value;
    EXPECT_EQ(orange, c.orange) << c.value;
    // The hold is -90 dB in every case, so its marker rests on the bottom row whatever the bar
    // shows.
    const auto& hold = g.calls.back();
    EXPECT_EQ(hold.color, palette::kRed);
    EXPECT_EQ(hold.rect,
              IRECT(57.18475f + 0.2f, kBottom - 1.1f, (17.917889f - 0.4f) + (57.18475f + 0.2f), kBottom - 1.1f + 2.4f));
  }
}

// The level -47 dB lies at y = 669.58661, about 8.68 px above the bottom. Segments repeat every
// 1.65 px, so five fit; a sixth would start near 668.51, above the level.
TEST(RmsBar, AtMinus47DbFiveSegmentsAtTheListedRows) {
  RecordingGraphics g;
  DrawRmsBar(g, 186.42229f, kTop, 17.155424f, kOuterHeight, -47.0f, -6.0f);
  // The first top is kBottom - 1.5, one segment height above the bottom. The later ones step up by
  // about 1.65, and their last digits carry the float rounding, so they can't be replaced by round
  // multiples.
  const float rows[5] = {676.76172f, 675.11169f, 673.46167f, 671.81165f, 670.16162f};
  ASSERT_EQ(g.calls.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.calls[i].rect.T, rows[i]) << "segment " << i;
  EXPECT_EQ(g.calls[5].rect.T, 284.27734f - 1.1f);  // hold at -6 dB
}

struct DynamicCase {
  const char* name;
  float dynamic, peak;
  bool floating;
  float barTopOffset;  // below the scale top
  // Zero also tells the test loop to expect no calls, in which case barTopOffset is not looked at.
  float length;        // 0: nothing drawn
};

// Fixed mode hangs the bar from the scale top and ignores the peak. Floating mode starts it at the
// peak, limited to 0 to 30 steps down, and cuts the length to the room left: from 30 steps down
// only 36 - 30 = 6 steps remain, 76.47461 px, although 24 were asked for.
TEST(DynamicBar, LengthAndPlacementInFixedAndFloatingMode) {
  // One step per dB, about 12.746 px. The cap of 24 steps is 305.89844 px, and the tiny value
  // 0.0313 would come to about 0.399 px.
  const float unit = kDynamicHeight / 36.0f;
  const DynamicCase cases[] = {
      {"tiny value draws nothing", 0.0313f, -6.0f, false, 0.0f, 0.0f},
      {"zero draws nothing", 0.0f, -6.0f, false, 0.0f, 0.0f},
      {"negative draws nothing", -3.0f, -6.0f, false, 0.0f, 0.0f},
      {"NaN draws nothing", kNaN, -6.0f, false, 0.0f, 0.0f},
      {"fixed 10 dB", 10.0f, -6.0f, false, 0.0f, unit * 10.0f},
      {"fixed 24 dB is 24 steps", 24.0f, -6.0f, false, 0.0f, 305.89844f},
      {"fixed over 24 dB is 24 steps", 40.0f, -6.0f, false, 0.0f, 305.89844f},
      {"floating hangs from the peak", 10.0f, -6.0f, true, unit * 6.0f, unit * 10.0f},
      {"floating peak above 0 starts at the top", 10.0f, 3.0f, true, 0.0f, unit * 10.0f},
      {"floating peak at -30 is cut to the room left", 24.0f, -30.0f, true, 382.37305f, 76.47461f},
      {"floating peak below -30 stops at 30 steps", 24.0f, -60.0f, true, 382.37305f, 76.47461f},
      {"floating NaN peak draws nothing", 10.0f, kNaN, true, 0.0f, 0.0f},
  };
  for (const DynamicCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingGraphics g;
    const float x = 108.651024f, width = 17.917889f;
    DrawDynamicBar(g, x, kTop, width, kDynamicHeight, c.dynamic, c.peak, c.floating, 0.0f);
    if (c.length == 0.0f) {
      EXPECT_TRUE(g.calls.empty());
      continue;
    }
    ASSERT_EQ(g.calls.size(), 5u);
    const float barTop = kTop + c.barTopOffset;
    const float t = c.length;
    EXPECT_EQ(g.calls[0].op, Op::PathClear);
    EXPECT_EQ(g.calls[1].rect, IRECT(x + 0.6f, barTop, x + width - 0.6f, barTop + t));
    const IPattern& p = g.calls[2].pattern;
    EXPECT_EQ(p.mType, EPatternType::Linear);
    EXPECT_EQ(p.mX1, x + 0.6f);
    EXPECT_EQ(p.mY1, barTop);
    EXPECT_EQ(p.mX2, x + 0.6f);
    EXPECT_EQ(p.mY2, barTop + t);
    // The highlight and the shadow start 0.3 and 0.4 below the bar's top but end at its bottom, so
    // their heights are t less that inset. The grouping again follows the rounding of height plus
    // top.
    EXPECT_EQ(g.calls[3].rect, IRECT(x + 1.25f, barTop + 0.3f, x + 1.25f + 0.75f, (t - 0.3f) + (barTop + 0.3f)));
    EXPECT_EQ(g.calls[4].rect,
              IRECT((x + width) - 1.4f, barTop + 0.4f, (x + width) - 1.4f + 0.75f, (t - 0.4f) + (barTop + 0.4f)));
    EXPECT_FALSE(g.AnyBlend());
  }
}

// Tints up to 4.5 share one colour set, 14 gives the pale one, and NaN falls back to the low set.
TEST(DynamicBar, TintSetsGradientHighlightAndShadowColours) {
  struct Case {
    float tint;
    // The highlight is the upper colour plus 5 per channel, held at 255: 246, 252, 251 becomes
    // 251, 255, 255. The shadow is the lower colour less 15, 15 and 12, held at 0: 0, 183, 230
    // becomes 0, 168, 218.
    IColor upper, lower, highlight, shadow;
  } cases[] = {
      {0.0f, {255, 39, 228, 248}, {255, 0, 183, 230}, {255, 44, 233, 253}, {255, 0, 168, 218}},
      {4.5f, {255, 39, 228, 248}, {255, 0, 183, 230}, {255, 44, 233, 253}, {255, 0, 168, 218}},
      {14.0f, {255, 246, 252, 251}, {255, 206, 235, 242}, {255, 251, 255, 255}, {255, 191, 220, 230}},
      {kNaN, {255, 39, 228, 248}, {255, 0, 183, 230}, {255, 44, 233, 253}, {255, 0, 168, 218}},
  };
  for (const auto& c : cases) {
    RecordingGraphics g;
    DrawDynamicBar(g, 134.95601f, kTop, 16.774193f, kDynamicHeight, 12.0f, -3.0f, false, c.tint);
    ASSERT_EQ(g.calls.size(), 5u);
    const IPattern& p = g.calls[2].pattern;
    ASSERT_EQ(p.NStops(), 2);
    EXPECT_EQ(p.GetStop(0).mColor, c.upper) << c.tint;
    EXPECT_EQ(p.GetStop(0).mOffset, 0.0f);
    EXPECT_EQ(p.GetStop(1).mColor, c.lower) << c.tint;
    EXPECT_EQ(p.GetStop(1).mOffset, 1.0f);
    EXPECT_EQ(g.calls[3].color, c.highlight) << c.tint;
    EXPECT_EQ(g.calls[4].color, c.shadow) << c.tint;
  }
}

}  // namespace
}  // namespace kelvane
