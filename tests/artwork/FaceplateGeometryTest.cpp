// Probes of the faceplate where the editor's code-drawn elements depend on it: the screens behind
// the figures, the grooves behind the markers, the printed scales beside the bars, the slots the
// bars fill, and the Float box and Reset button under their press areas.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editor/DesignGrid.h"
#include "editor/LevelBars.h"
#include "tests/artwork/PngFile.h"
#include "tests/artwork/Probes.h"

namespace kelvane::artwork_test {
namespace {

using grid::X;
using grid::Y;

const Image& Face() { return Committed("KelvaneFaceplate.png"); }

// The brightest channel serves as the test for black, since one bound on it limits red, green and
// blue together, and as the test for ink, since pure red counts as fully as white.
int MaxChannel(const Rgba& c) { return std::max(c.r, std::max(c.g, c.b)); }

bool Near(const Rgba& c, int r, int g, int b, int tol) {
  // The tolerance applies to each channel separately and is inclusive, so 43 with a tolerance of 2
  // accepts 41 to 45.
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

// Edges in design units, three image pixels to the unit. x1 and y1 are the far edges themselves,
// not the last pixel inside them.
struct Rect {
  float x0, y0, x1, y1;
};

// The edge arithmetic in the later tests divides pixel numbers by 3, which holds only while the
// 260-unit face is 780 pixels wide. Three channels mean that there is no alpha to consider.
TEST(FaceplateGeometry, ImageIsDecoded) {
  ASSERT_EQ(Face().width, 780);
  ASSERT_EQ(Face().channels, 3);
}

// The six readouts: screen interior, and the figure area the panel draws into.
struct ScreenCase {
  const char* name;
  Rect interior;
  float textX, textY, textWidth;  // as the panel passes them to the readout renderer
};
const ScreenCase kScreens[] = {
    {"peak left", {49.7f, 167.7f, 83.0f, 178.3f}, X(126), Y(418), X(96)},
    {"peak right", {178.7f, 167.7f, 212.0f, 178.3f}, X(466), Y(418), X(95)},
    {"rms left", {50.0f, 187.0f, 83.3f, 198.3f}, X(127), Y(466), X(95)},
    {"dynamic left", {93.0f, 186.7f, 127.7f, 198.7f}, X(240), Y(466), X(97)},
    {"dynamic right", {133.3f, 186.7f, 168.7f, 198.7f}, X(347), Y(466), X(98)},
    {"rms right", {179.7f, 186.7f, 211.7f, 198.7f}, X(467), Y(466), X(92)},
};

// Checks each screen in three ways: every inner pixel against a cap, the mean against the exact
// tint, and pairs of probes across the edges. The figure area is then compared with the same
// interior, so moving a readout or redrawing a screen shows up here.
TEST(FaceplateGeometry, ReadoutScreensAreNearBlackWhereTheFiguresGo) {
  const Image& im = Face();
  for (const ScreenCase& s : kScreens) {
    SCOPED_TRACE(s.name);
    const Rect& in = s.interior;
    long sum[3] = {0, 0, 0};
    int n = 0;
    // Two pixels are left off on every side, because the edges are rounded to tenths of a unit and
    // a pixel of bevel would break the cap.
    for (int py = Image::Px(in.y0) + 2; py <= Image::Px(in.y1) - 2; ++py)
      for (int px = Image::Px(in.x0) + 2; px <= Image::Px(in.x1) - 2; ++px) {
        const Rgba c = im.Pixel(px, py);
        ASSERT_LE(MaxChannel(c), 10) << "at " << Image::Centre(px) << ", " << Image::Centre(py);
        sum[0] += c.r;
        sum[1] += c.g;
        sum[2] += c.b;
        ++n;
      }
    // The mean catches a tint that the cap lets through: a screen of uniform 10, 10, 10 passes
    // every pixel check but misses the red mean of 5 by more than 1.5.
    EXPECT_NEAR(double(sum[0]) / n, 5.0, 1.5);
    EXPECT_NEAR(double(sum[1]) / n, 6.0, 1.5);
    EXPECT_NEAR(double(sum[2]) / n, 7.0, 1.5);
    // The bevel starts at the interior's left, right and bottom edges.
    const float my = (in.y0 + in.y1) * 0.5f, mx = (in.x0 + in.x1) * 0.5f;
    // Each pair of probes lies 0.4 units, a little over one pixel, either side of an edge, so an
    // edge that moves by two pixels fails one of the two.
    EXPECT_LE(MaxChannel(im.At(in.x0 + 0.4f, my)), 10);
    EXPECT_GE(im.At(in.x0 - 0.4f, my).Luma(), 10);
    EXPECT_LE(MaxChannel(im.At(in.x1 - 0.4f, my)), 10);
    EXPECT_GE(im.At(in.x1 + 0.4f, my).Luma(), 10);
    EXPECT_LE(MaxChannel(im.At(mx, in.y1 - 0.4f)), 10);
    EXPECT_GE(im.At(mx, in.y1 + 0.4f).Luma(), 14);
    // Figures are centred in the text area and drawn on rows y + 1 to y + 11.
    EXPECT_NEAR(s.textX + s.textWidth * 0.5f, mx, 0.5f);
    // The rows the figures use span ten units, and both ends may pass the interior by 0.3 units at
    // most, which is less than one pixel.
    EXPECT_GE(s.textY + 1.0f, in.y0 - 0.3f);
    EXPECT_LE(s.textY + 11.0f, in.y1 + 0.3f);
  }
}

struct GrooveCase {
  const char* name;
  Rect interior;
};
const GrooveCase kGrooves[] = {
    {"balance", {28.7f, 97.7f, 232.3f, 111.7f}},
    {"correlation", {28.7f, 136.7f, 232.3f, 150.7f}},
};

// Measures the groove along its middle row: first the plain colour between dividers, then the
// position of every lighter run, and last the centre mark and the ends of the marker travel.
TEST(FaceplateGeometry, GroovesHaveTheirInteriorDividersAndCentreMark) {
  const Image& im = Face();
  for (const GrooveCase& gc : kGrooves) {
    SCOPED_TRACE(gc.name);
    const Rect& in = gc.interior;
    const float my = (in.y0 + in.y1) * 0.5f;
    // Interior colour between the dividers.
    for (int k = 0; k < 34; ++k) {
      // The middle of the cell between dividers k and k + 1. Cell 0 gives 31.3 + 2.865 = 34.165,
      // and the 34 cells lie between 35 dividers.
      const float x = 31.3f + 5.73f * (float(k) + 0.5f);
      if (std::fabs(x - 130.0f) < 1.5f) continue;
      for (float dy : {-3.0f, 0.0f, 3.0f}) EXPECT_TRUE(Near(im.At(x, my + dy), 43, 46, 48, 2)) << "x " << x;
    }
    // 35 dividers and the centre mark: runs of lighter pixels along the middle row.
    std::vector<float> runs;
    // The start pixel of the light run being followed, or -1 while the scan is on the interior
    // colour.
    int start = -1;
    for (int px = Image::Px(in.x0) + 1; px <= Image::Px(in.x1) - 1; ++px) {
      // Green separates the two: the interior has about 46 and at most 48 by the check above, and
      // the centre mark about 60.
      const bool light = im.Pixel(px, Image::Px(my)).g >= 50;
      if (light && start < 0) start = px;
      if (!light && start >= 0) {
        // The run covers start up to but not including px, so its middle in pixels is (start + px)
        // / 2, and a third of that in units. Pixels 389 and 390 give (389 + 391) / 6 = 130.0, the
        // centre mark.
        runs.push_back((float(start) + float(px)) / 6.0f);
        start = -1;
      }
    }
    ASSERT_EQ(runs.size(), 36u);
    int divider = 0;
    for (float x : runs) {
      // The centre mark is no divider and must not advance the count. The nearest divider, number
      // 17 at 128.71, is 1.29 units away, so this test cannot drop it by mistake.
      if (std::fabs(x - 130.0f) < 0.5f) continue;
      EXPECT_NEAR(x, 31.3f + 5.73f * float(divider), 0.3f) << "divider " << divider;
      ++divider;
    }
    EXPECT_EQ(divider, 35);
    // The centre mark is where the panel puts a marker for position 0.5, and spans the groove.
    const float centre = 0.5f * 195.95308f + 32.02346f;
    // The marker formula gives 97.97654 + 32.02346 = 130.0. Subtracting 47 leaves the interior
    // with almost no weight and the mark with about 13, so the centroid can be held to 0.15 units,
    // under half a pixel.
    EXPECT_NEAR(ColumnCentroid(im, my, 129.1f, 130.9f, [](const Rgba& c) { return float(c.g - 47); }), centre, 0.15f);
    EXPECT_TRUE(Near(im.At(129.8f, my), 54, 60, 60, 2));
    EXPECT_TRUE(Near(im.At(130.2f, my), 54, 60, 60, 2));
    EXPECT_TRUE(Near(im.At(129.8f, in.y0 + 0.2f), 54, 60, 60, 3));
    EXPECT_TRUE(Near(im.At(129.8f, in.y1 - 0.2f), 54, 60, 60, 3));
    // Markers at the ends of their travel still sit on the interior.
    EXPECT_TRUE(Near(im.At(32.02346f - 2.2f + 0.2f, my), 43, 46, 48, 6));
    EXPECT_TRUE(Near(im.At(227.97654f + 2.2f - 0.2f, my), 43, 46, 48, 6));
  }
}

// Using the brightest channel lets red and white ticks weigh alike. The 40 taken off is the level
// that the bare face stays under beside the short ticks.
float TickWeight(const Rgba& c) { return float(MaxChannel(c) - 40); }

// Two probe columns per side tell long ticks from short ones: a minor tick must show at minorX and
// be absent at majorOnlyX.
struct ScaleSide {
  const char* name;
  float majorOnlyX;  // crosses major ticks only
  float minorX;      // crosses both
  float labelX;      // label centre
};
const ScaleSide kSides[] = {{"left", 41.8f, 43.7f, 27.7f}, {"right", 219.2f, 217.3f, 232.7f}};

TEST(FaceplateGeometry, OuterScalesHaveTheirTicksOnTheLevelRows) {
  const Image& im = Face();
  for (const ScaleSide& side : kSides) {
    SCOPED_TRACE(side.name);
    int ticks = 0;
    // Seventeen major ticks, 3 dB apart from 0 to -48 dB. Their rows come from LevelToY, the
    // editor's own mapping, so a change there without new artwork fails here.
    for (int k = 0; k <= 16; ++k) {
      const float row = LevelToY(-3.0f * float(k));
      EXPECT_NEAR(RowCentroid(im, side.majorOnlyX, row - 3.0f, row + 3.0f, TickWeight), row, 0.3f) << "major " << k;
      const Rgba c = im.At(side.majorOnlyX, row);
      // Steps 2 and 4 are -6 and -12 dB, the two red marks.
      if (k == 2 || k == 4) {
        EXPECT_TRUE(c.r > 200 && c.g < 40 && c.b < 40) << "red major " << k;
      } else {
        EXPECT_TRUE(c.r > 200 && c.g > 200 && c.b > 200) << "white major " << k;
      }
      ++ticks;
      // The last major tick closes the scale, with no minor ticks below it.
      if (k == 16) break;
      const float next = LevelToY(-3.0f * float(k + 1));
      for (int j = 1; j <= 2; ++j) {
        // Minor ticks divide the drawn distance between two majors into thirds, rather than asking
        // LevelToY for each whole decibel.
        const float minor = row + (next - row) * float(j) / 3.0f;
        EXPECT_NEAR(RowCentroid(im, side.minorX, minor - 2.5f, minor + 2.5f, TickWeight), minor, 0.3f)
            << "minor " << k << "." << j;
        EXPECT_LT(MaxChannel(im.At(side.majorOnlyX, minor)), 40) << "minor ticks are short";
        ++ticks;
      }
    }
    // 17 majors and two minors in each of the 16 gaps: 17 + 32 = 49.
    EXPECT_EQ(ticks, 49);
  }
}

TEST(FaceplateGeometry, OuterScaleLabelsAreCentredOnTheirTicksWithMinus6AndMinus12Red) {
  const Image& im = Face();
  for (const ScaleSide& side : kSides) {
    SCOPED_TRACE(side.name);
    for (int k = 0; k <= 16; ++k) {
      const float row = LevelToY(-3.0f * float(k));
      const Extent ink = Ink(im, side.labelX - 10.0f, row - 6.0f, side.labelX + 10.0f, row + 6.0f,
                             [](const Rgba& c) { return MaxChannel(c) >= 128; });
      // Stops the test when a label is missing, since the extent of an empty search would mean
      // nothing in the checks that follow.
      ASSERT_GT(ink.count, 10) << "label " << k;
      EXPECT_NEAR((ink.x0 + ink.x1) * 0.5f, side.labelX, 0.4f) << "label " << k;
      EXPECT_NEAR((ink.y0 + ink.y1) * 0.5f, row, 0.4f) << "label " << k;
      EXPECT_NEAR(ink.y1 - ink.y0, 7.3f, 0.6f) << "cap height of label " << k;
      const bool red = k == 2 || k == 4;
      const Extent reds = Ink(im, side.labelX - 10.0f, row - 6.0f, side.labelX + 10.0f, row + 6.0f,
                              [](const Rgba& c) { return c.r >= 200 && c.g < 60; });
      const Extent whites = Ink(im, side.labelX - 10.0f, row - 6.0f, side.labelX + 10.0f, row + 6.0f,
                                [](const Rgba& c) { return c.r >= 200 && c.g >= 200; });
      // Tested in both directions: a red label needs more than 10 red pixels, and a white one may
      // have no more than 10. Blended edge pixels with green between 60 and 199 count for neither
      // colour.
      EXPECT_EQ(reds.count > 10, red) << "label " << k;
      EXPECT_EQ(whites.count > 10, !red) << "label " << k;
    }
  }
}

// The bars: their horizontal extent as drawn, and the slot they must stay inside.
struct BarCase {
  const char* name;
  float x0, x1;              // drawn extent of the bar
  float insideX0, insideX1;  // black border of the slot (or tube pair) starts here
};
const BarCase kBars[] = {
    {"rms left", X(150) + 0.7f, X(150) + X(47) - 0.7f, 51.0f, 80.3f},
    {"dynamic left", X(285) + 0.6f, X(285) + X(47) - 0.6f, 103.7f, 129.0f},
    {"dynamic right", X(354) + 0.6f, X(354) + X(44) - 0.6f, 131.0f, 155.7f},
    {"rms right", X(489) + 0.7f, X(489) + X(45) - 0.7f, 179.0f, 208.3f},
};

TEST(FaceplateGeometry, BarsFallOnTheGlassTubesOfTheirSlots) {
  const Image& im = Face();
  // Y(1147) is the height of the bars, not a row, so it is added to the top.
  const float top = Y(547), bottom = Y(547) + Y(1147);
  for (const BarCase& b : kBars) {
    SCOPED_TRACE(b.name);
    for (float y : {top, top + 5.0f, 450.0f, bottom - 5.0f, bottom + 1.5f})
      for (int px = Image::Px(b.x0); px <= Image::Px(b.x1); ++px) {
        // The lower bound of 7 is just above the 6 allowed for the black border below, so a bar
        // that reaches over its tube onto the border fails.
        const int l = im.Pixel(px, Image::Px(y)).Luma();
        ASSERT_TRUE(l >= 7 && l <= 80) << "glass at " << Image::Centre(px) << ", " << y << ": " << l;
      }
    // Black border just inside the slot's inside edges (or the divider), rim or border beyond.
    for (float y : {230.0f, 450.0f, 670.0f}) {
      EXPECT_LE(im.At(b.insideX0 + 0.4f, y).Luma(), 6);
      EXPECT_LE(im.At(b.insideX1 - 0.4f, y).Luma(), 6);
    }
  }
  // The two dynamic bars share one slot, so only its outer edges, 103.7 and 155.7, have a rim to
  // probe; 129.0 and 131.0 are the sides of the divider.
  for (float x : {51.0f - 0.4f, 80.3f + 0.4f, 103.7f - 0.4f, 155.7f + 0.4f, 179.0f - 0.4f, 208.3f + 0.4f})
    EXPECT_GE(im.At(x, 450.0f).Luma(), 40) << "rim at " << x;
}

TEST(FaceplateGeometry, PeakStripsFallInTheirNarrowGrooves) {
  const Image& im = Face();
  struct Groove {
    float stripX, x0, x1;
  };
  for (const Groove& g : {Groove{X(120), 45.3f, 49.0f}, Groove{X(557), 211.3f, 215.7f}}) {
    SCOPED_TRACE(g.stripX);
    // The strips are 3.2 units wide, so this is their middle column.
    const float mid = g.stripX + 1.6f;
    for (float y : {Y(547) + 1.0f, 450.0f, 678.0f}) EXPECT_LE(MaxChannel(im.At(mid, y)), 12) << y;
    // Outer edges of the rim, found from the inside going out until the face shows again.
    auto edge = [&](float towards) {
      // The walk starts on the dark groove, which is below 25 like the face, so darkness ends it
      // only after the rim has been crossed.
      bool rim = false;
      const int step = towards > mid ? 1 : -1;
      for (int px = Image::Px(mid);; px += step) {
        const int l = im.Pixel(px, Image::Px(450.0f)).Luma();
        if (l >= 30) rim = true;
        // px is the first face pixel past the rim. Going right, its near side is px / 3, as 147
        // gives 49.0; going left it is (px + 1) / 3, as 135 gives 45.3.
        if (rim && l < 25) return step > 0 ? float(px) / 3.0f : float(px + 1) / 3.0f;
      }
    };
    const float left = edge(0.0f), right = edge(260.0f);
    // 0.34 units is just over one pixel, so an edge may be off by one pixel and no more.
    EXPECT_NEAR(left, g.x0, 0.34f);
    EXPECT_NEAR(right, g.x1, 0.34f);
    EXPECT_GE(g.stripX, left - 0.5f);
    EXPECT_LE(g.stripX + 3.2f, right + 0.5f);
  }
}

TEST(FaceplateGeometry, FloatBoxSitsInItsPressArea) {
  const Image& im = Face();
  auto blue = [](const Rgba& c) { return c.b > 150 && c.r < 60; };
  // Every scan starts outside the box and runs inwards, so the first blue pixel is on the outer
  // edge of the frame and not on the side facing the well.
  const float left = FirstEdge(im, true, 710.0f, 104.0f, 126.0f, blue);
  const float right = FirstEdge(im, true, 710.0f, 126.0f, 104.0f, blue);
  const float top = FirstEdge(im, false, 115.6f, 698.0f, 722.0f, blue);
  const float bottom = FirstEdge(im, false, 115.6f, 722.0f, 698.0f, blue);
  EXPECT_NEAR(left, 109.0f, 0.34f);
  EXPECT_NEAR(right, 122.3f, 0.34f);
  EXPECT_NEAR(top, 703.3f, 0.34f);
  EXPECT_NEAR(bottom, 717.0f, 0.34f);
  for (const auto& p : {std::pair{110.2f, 710.0f}, {121.4f, 710.0f}, {115.6f, 704.4f}, {115.6f, 716.0f}}) {
    const Rgba c = im.At(p.first, p.second);
    EXPECT_TRUE(c.r <= 34 && c.g >= 43 && c.g <= 75 && c.b >= 197) << p.first << ", " << p.second;
  }
  // The panel's Float mark goes into the black well.
  const Rect mark{X(298), Y(1766), X(310), Y(1779)};
  // Corners, side middles and centre of the mark must all be on black, so the mark never touches
  // the blue frame.
  for (float x : {mark.x0, (mark.x0 + mark.x1) * 0.5f, mark.x1})
    for (float y : {mark.y0, (mark.y0 + mark.y1) * 0.5f, mark.y1}) EXPECT_LE(MaxChannel(im.At(x, y)), 6);
  EXPECT_LE(MaxChannel(im.At(112.3f + 0.4f, 709.7f)), 6);
  EXPECT_LE(MaxChannel(im.At(119.7f - 0.4f, 709.7f)), 6);
  // Press area of the box and its label.
  const Rect area{X(287), Y(1749), X(395), Y(1799)};
  // On the left only the middle of the box and the well's edge at 112.3 must be inside the area,
  // so the blue frame may begin slightly before it. The other three sides are held by their outer
  // edges.
  EXPECT_GE((left + right) * 0.5f, area.x0);
  EXPECT_LE(right, area.x1);
  EXPECT_GE(top, area.y0);
  EXPECT_LE(bottom, area.y1);
  EXPECT_GE(112.3f, area.x0);
  // The search starts at 124, to the right of the box's edge at 122.3, so the extent belongs to
  // the label alone.
  const Extent label = Ink(im, 124.0f, 700.0f, 160.0f, 718.0f, [](const Rgba& c) { return c.Luma() >= 100; });
  EXPECT_NEAR(label.x0, 129.0f, 0.4f);
  EXPECT_NEAR(label.x1, 152.0f, 0.4f);
  EXPECT_GE(label.y0, area.y0);
  EXPECT_LE(label.y1, area.y1);
}

TEST(FaceplateGeometry, ResetButtonFillsItsPressArea) {
  const Image& im = Face();
  auto rim = [](const Rgba& c) { return c.Luma() >= 70; };
  // Scanned from outside towards the middle, so that the rim is met before the bright label can
  // be.
  const float left = FirstEdge(im, true, 776.6f, 58.0f, 130.0f, rim);
  const float right = FirstEdge(im, true, 776.6f, 202.0f, 130.0f, rim);
  const float top = FirstEdge(im, false, 80.0f, 755.0f, 776.0f, rim);
  const float bottom = FirstEdge(im, false, 80.0f, 798.0f, 776.0f, rim);
  EXPECT_NEAR(left, 66.3f, 0.34f);
  EXPECT_NEAR(right, 193.7f, 0.34f);
  EXPECT_NEAR(top, 763.3f, 0.34f);
  EXPECT_NEAR(bottom, 790.0f, 0.34f);
  const Rect area{X(172), Y(1903), X(510), Y(1979)};
  // Unlike the Float box, the whole button, rim included, must be inside its press area.
  EXPECT_GE(left, area.x0);
  EXPECT_LE(right, area.x1);
  EXPECT_GE(top, area.y0);
  EXPECT_LE(bottom, area.y1);
  // Interior shading and the white label in the middle.
  EXPECT_TRUE(Near(im.At(75.0f, 766.5f), 31, 31, 31, 4));
  EXPECT_TRUE(Near(im.At(75.0f, 787.5f), 23, 23, 23, 4));
  // The search window stays inside the rim, whose pixels could otherwise pass the brightness test
  // and widen the extent.
  const Extent label = Ink(im, 70.0f, 766.0f, 190.0f, 787.0f, [](const Rgba& c) { return c.Luma() >= 128; });
  EXPECT_NEAR((label.x0 + label.x1) * 0.5f, 130.5f, 0.4f);
  EXPECT_NEAR(label.y0, 771.7f, 0.4f);
  EXPECT_NEAR(label.y1, 780.0f, 0.4f);
}

}  // namespace
}  // namespace kelvane::artwork_test
