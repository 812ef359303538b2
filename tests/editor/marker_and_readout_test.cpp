// Balance and correlation markers, and the seven-segment readouts, recorded call by call.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "editor/Indicators.h"
#include "editor/MeterPalette.h"
#include "editor/NumericReadout.h"
#include "tests/editor/RecordingGraphics.h"

namespace kelvane {
namespace {

using test::RecordingGraphics;
using Op = RecordingGraphics::Op;

// Checks the marker and readout drawing through recorded calls, and the number formatting through
// its text. A readout passes through three stages: the value becomes text with one decimal, the
// text is divided into equal cells centred in the box, and each character becomes lines or a small
// square. The tests rebuild those stages with the same float arithmetic and walk the calls from
// left to right. Values without a finite reading have a defined result at each stage.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Infinities clamp to the ends of the groove like any value out of range; only NaN has no side and
// goes to the centre.
TEST(HorizontalMarker, PositionAlongTheGroove) {
  struct Case {
    float position;
    float centre;
  } cases[] = {
      {0.5f, 130.0f},       // balance 0
      {0.75f, 178.98828f},  // balance +0.5
      {0.0f, 32.02346f},    // balance -1
      {1.0f, 227.97654f},   // correlation +1
      {-0.2f, 32.02346f},  {1.7f, 227.97654f}, {-kInf, 32.02346f},
      {kInf, 227.97654f},  {kNaN, 130.0f},  // no direction: the centre
  };
  for (const Case& c : cases) {
    RecordingGraphics g;
    DrawHorizontalMarker(g, 99.697266f, c.position, palette::kGreen);
    ASSERT_EQ(g.calls.size(), 2u);
    // The centre in single precision; the right end lies one float step below the decimal 227.97654.
    const float p = std::isnan(c.position) ? 0.5f : std::clamp(c.position, 0.0f, 1.0f);
    // The groove starts at 32.02346 and is 195.95308 long, so 0.75 lands at 146.96481 + 32.02346,
    // about 178.988. The rectangles below are compared against this computed x, not the rounded
    // decimal in the table.
    const float x = p * 195.95308f + 32.02346f;
    EXPECT_NEAR(x, c.centre, 2e-5f);
    EXPECT_EQ(g.calls[0].rect, IRECT(x - 2.2f, 99.697266f, (x - 2.2f) + 4.4f, 99.697266f + 14.5f)) << c.position;
    EXPECT_EQ(g.calls[1].rect, IRECT(x - 0.7f, 99.697266f - 0.4f, (x - 0.7f) + 1.4f, (99.697266f - 0.4f) + 15.0f))
        << c.position;
  }
}

TEST(HorizontalMarker, CentredBalanceBodyAndCoreLine) {
  RecordingGraphics g;
  DrawHorizontalMarker(g, 99.697266f, 0.5f, palette::kGreen);
  ASSERT_EQ(g.calls.size(), 2u);
  EXPECT_EQ(g.calls[0].color, palette::kGreen);
  // The two side edges are given as short decimals, so they get a tolerance of a few float steps.
  EXPECT_FLOAT_EQ(g.calls[0].rect.L, 127.8f);
  EXPECT_FLOAT_EQ(g.calls[0].rect.R, 132.2f);
  EXPECT_EQ(g.calls[0].rect.B, 114.197266f);
  // The core line has an alpha of 150 and is narrower than the body, but 0.4 taller at the top and
  // 0.1 at the bottom.
  EXPECT_EQ(g.calls[1].color, (IColor{150, 87, 247, 96}));
  EXPECT_FALSE(g.AnyBlend());

  RecordingGraphics corr;
  DrawHorizontalMarker(corr, 138.53516f, 0.5f, palette::kCyan);
  EXPECT_EQ(corr.calls[0].rect.T, 138.53516f);
  EXPECT_EQ(corr.calls[0].rect.B, 153.03516f);
  EXPECT_EQ(corr.calls[1].rect.T, 138.13516f);
  EXPECT_EQ(corr.calls[1].rect.B, 153.13516f);
}

// The seven segments of a cell starting at cx, as (x1, y1, x2, y2), in bit order.
struct Segment {
  // The defaulted comparison gives the ordering std::set needs. Members are compared exactly, so
  // an endpoint that is one float step off counts as a different segment.
  float x1, y1, x2, y2;
  auto operator<=>(const Segment&) const = default;
};
// Bits 0 to 6 are top, upper right, lower right, bottom, lower left, upper left and middle. Code
// 0x06 has bits 1 and 2 set and gives the two right-hand strokes of a 1. Strokes are inset 1.3 at
// the sides, and the result is a set because the drawing order within a digit is not being tested.
std::set<Segment> SegmentsOf(unsigned code, float cx, float cell, float y) {
  const float l = cx + 1.3f, r = (cx + cell) - 1.3f;
  const float t = y + 1.0f, m = y + 6.0f, b = y + 11.0f;
  const Segment all[7] = {{l, t, r, t}, {r, t, r, m}, {r, m, r, b}, {l, b, r, b},
                          {l, m, l, b}, {l, t, l, m}, {l, m, r, m}};
  std::set<Segment> out;
  for (int bit = 0; bit < 7; ++bit)
    if (code & (1u << bit)) out.insert(all[bit]);
  return out;
}

// The readout's text is "%.1f" of the value as a double: ties of the exact value go to the even
// tenth, and every float gives what the general conversion gives.
TEST(NumericReadout, TextIsTheValueToOneDecimal) {
  auto text = [](float v) {
    char out[kReadoutTextCapacity];
    // Uses the returned length instead of relying on a terminator in the buffer.
    const int n = FormatReadoutText(v, out);
    return std::string(out, static_cast<size_t>(n));
  };
  struct Case {
    float value;
    // 0.25 and 0.75 are exact ties and go to 0.2 and 0.8, the even tenths. A negative value that
    // rounds to zero keeps its sign, so -0.04 reads -0.0.
    const char* text;
  } cases[] = {
      {0.25f, "0.2"},    {0.75f, "0.8"},           {-0.25f, "-0.2"}, {2.25f, "2.2"},
      {-12.3f, "-12.3"}, {12.35f, "12.4"},         {-0.04f, "-0.0"}, {-0.0f, "-0.0"},
      {0.0f, "0.0"},     {-100.0f, "-100.0"},      {99.95f, "99.9"}, {-99.96f, "-100.0"},
      {1e-30f, "0.0"},   {123456.75f, "123456.8"}, {kInf, "inf"},    {-kInf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << c.value;
  // (12.35f and 99.95f lie just above and below their halves.)
  // A sweep of bit patterns, the ties k/4 among them, against the general conversion.
  auto general = [](float v) {
    // Large enough for the longest float: a sign, 39 digits, the point and one decimal make 42
    // characters.
    char wide[64];
    const auto r = std::to_chars(wide, wide + sizeof wide, static_cast<double>(v), std::chars_format::fixed, 1);
    // The readout's buffer cuts long text, so the reference is cut to the same length before
    // comparing.
    return std::string(wide, static_cast<size_t>(std::min<ptrdiff_t>(r.ptr - wide, kReadoutTextCapacity - 1)));
  };
  // The bound is the bit pattern of +infinity, so only finite values are visited, roughly 522,000
  // of them, each with both signs. The odd step keeps the low mantissa bits changing.
  for (uint32_t bits = 0; bits < 0x7F800000u; bits += 4099) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    ASSERT_EQ(text(v), general(v)) << v;
    ASSERT_EQ(text(-v), general(-v)) << -v;
  }
  for (int k = -4000; k <= 4000; ++k)
    ASSERT_EQ(text(static_cast<float>(k) * 0.25f), general(static_cast<float>(k) * 0.25f));
}

// The values 0.0 to 9.0 put each digit in the first cell, always followed by a point and a zero.
TEST(NumericReadout, EachDigitLightsItsSegments) {
  const unsigned codes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  const float x = 48.03519f, y = 167.36328f, width = 36.59824f;
  for (int d = 0; d <= 9; ++d) {
    RecordingGraphics g;
    DrawNumericReadout(g, static_cast<float>(d), x, y, width, palette::kWhite);
    // "d.0": three cells of 6.8 px, total 21.4, centred.
    const float cx = (width - (6.8f * 3.0f + 1.0f)) * 0.5f + x;
    std::set<Segment> first;
    int lines = 0;
    for (const auto& c : g.calls) {
      // The decimal point is a filled square, not a line, and must not count as a segment.
      if (c.op != Op::DrawLine) continue;
      ++lines;
      EXPECT_EQ(c.thickness, 1.18f);
      EXPECT_EQ(c.color, palette::kWhite);
      // Characters are drawn from left to right, so the first strokes, as many as the code has
      // bits, belong to the digit under test. The rest are the six strokes of the trailing 0.
      if (lines <= __builtin_popcount(codes[d])) first.insert({c.x1, c.y1, c.x2, c.y2});
    }
    EXPECT_EQ(first, SegmentsOf(codes[d], cx, 6.8f, y)) << "digit " << d;
    EXPECT_EQ(lines, __builtin_popcount(codes[d]) + 6) << "digit " << d;  // then the point and a 0
    EXPECT_FALSE(g.AnyBlend());
  }
}

// Cells narrow only when the text would not fit. For -100.0 in the left box the five gaps take
// 2.5, leaving (36.59824 - 2.5) / 6 = 5.68304 per cell.
TEST(NumericReadout, TextIsCentredInCellsOfAtMostSixPointEight) {
  struct Case {
    float value;
    float x, width;
    const char* text;
    // A firstCell of 0 means no listed position; the start is then only computed, not compared
    // with a literal.
    float cell, firstCell;
  } cases[] = {
      {-12.3f, 48.41642f, 36.217007f, "-12.3", 6.8f, 48.524925f},  // left Rms box
      {0.0f, 48.03519f, 36.59824f, "0.0", 6.8f, 55.634308f},       // left Peak box
      {-100.0f, 48.03519f, 36.59824f, "-100.0", 5.68304f, 48.03519f},
      {-100.0f, 178.03519f, 35.073315f, "-100.0", 5.4288859f, 178.03519f},  // right Rms box
      {-0.04f, 48.03519f, 36.59824f, "-0.0", 6.8f, 0.0f},
  };
  const float y = 186.58203f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingGraphics g;
    DrawNumericReadout(g, c.value, c.x, y, c.width, palette::kCyan);

    // Expected calls, cell by cell.
    const std::string text = c.text;
    const float n = static_cast<float>(text.size());
    const float gap = (n - 1.0f) * 0.5f;
    EXPECT_EQ(c.cell, std::min((c.width - gap) / n, 6.8f));
    // For -12.3 the five cells and four gaps take 36 of 36.217007, so the text starts about 0.1085
    // in from the box edge.
    float cx = (c.width - (c.cell * n + gap)) * 0.5f + c.x;
    if (c.firstCell != 0.0f) {
      EXPECT_EQ(cx, c.firstCell);
    }
    size_t call = 0;
    for (char ch : text) {
      if (ch == '-') {
        ASSERT_LT(call, g.calls.size());
        const auto& line = g.calls[call++];
        EXPECT_EQ(line.op, Op::DrawLine);
        EXPECT_EQ(line.thickness, 1.1f);
        EXPECT_EQ(line.x1, cx + 1.0f);
        EXPECT_EQ(line.x2, (cx + c.cell) - 1.0f);
        EXPECT_EQ(line.y1, y + 6.0f);
        EXPECT_EQ(line.y2, y + 6.0f);
      } else if (ch == '.') {
        ASSERT_LT(call, g.calls.size());
        const auto& dot = g.calls[call++];
        EXPECT_EQ(dot.op, Op::FillRect);
        // The point has a full cell of its own and its left edge sits at the middle of that cell.
        const float px = cx + c.cell * 0.5f;
        EXPECT_EQ(dot.rect, IRECT(px, y + 10.0f, px + 1.4f, (y + 10.0f) + 1.4f));
      } else {
        const unsigned codes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const std::set<Segment> want = SegmentsOf(codes[ch - '0'], cx, c.cell, y);
        std::set<Segment> got;
        // The bound on call stops a readout with too few strokes from reading past the recording;
        // the set comparison then reports the difference.
        for (size_t k = 0; k < want.size() && call < g.calls.size(); ++k, ++call)
          got.insert({g.calls[call].x1, g.calls[call].y1, g.calls[call].x2, g.calls[call].y2});
        EXPECT_EQ(got, want) << "character " << ch;
      }
      // Advances for every character, in step with the 0.5 gap counted in the total width above.
      cx += c.cell + 0.5f;
    }
    // Every recorded call must have been matched to a character, so extra strokes fail here.
    EXPECT_EQ(call, g.calls.size());
    for (const auto& rec : g.calls) EXPECT_EQ(rec.color, palette::kCyan);
  }
}

// The letters of inf and nan draw nothing but still take up cells.
TEST(NumericReadout, NonFiniteTextDrawsOnlyItsMinusSign) {
  struct Case {
    float value;
    size_t calls;
  } cases[] = {{kInf, 0}, {-kInf, 1}, {kNaN, 0}};
  for (const Case& c : cases) {
    RecordingGraphics g;
    DrawNumericReadout(g, c.value, 48.03519f, 167.36328f, 36.59824f, palette::kWhite);
    ASSERT_EQ(g.calls.size(), c.calls) << c.value;
    if (c.calls == 1) {
      EXPECT_EQ(g.calls[0].thickness, 1.1f);
      // "-inf": four cells, the minus in the first.
      const float cell = 6.8f, total = cell * 4.0f + 1.5f;
      EXPECT_EQ(g.calls[0].x1, (36.59824f - total) * 0.5f + 48.03519f + 1.0f);
    }
  }
}

TEST(NumericReadout, HugeValuesAreCutToTwentyThreeCharacters) {
  RecordingGraphics g;
  DrawNumericReadout(g, 3.0e38f, 48.03519f, 167.36328f, 36.59824f, palette::kWhite);
  ASSERT_FALSE(g.calls.empty());
  const float cell = (36.59824f - 11.0f) / 23.0f;
  const float total = cell * 23.0f + 11.0f;
  const float cx = (36.59824f - total) * 0.5f + 48.03519f;
  EXPECT_EQ(g.calls[0].x1, cx + 1.3f);  // "3": its top segment first
}

}  // namespace
}  // namespace kelvane
