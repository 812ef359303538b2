// The two middle-scale overlays: 37 tick pairs on the rows of the code-drawn dynamic scale ticks,
// and the 0 to -12 labels on the fixed-scale overlay only.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/artwork/PngFile.h"
#include "tests/artwork/Probes.h"

namespace kelvane::artwork_test {
namespace {

// Row of dynamic scale tick i as the editor computes it.
float TickRow(int i) { return std::round((float(i) * 31.833334f + 547.0f) * 0.400390625f); }

const char* const kOverlays[] = {"KelvaneFixedScale.png", "KelvaneFloatTicks.png"};

// Weight for RowCentroid: the more opaque a pixel, the more it pulls the centre, so soft tick
// edges count in proportion.
float Alpha(const Rgba& c) { return float(c.a); }

// Logical x positions at which one side's ticks are sampled.
struct TickColumns {
  float majorOnly;  // crosses major ticks only
  float both;       // crosses major and minor ticks
};
// On the left, major ticks start near 99.0 and minor ones near 101.3, so 100.0 meets majors only
// and 102.8 meets both. On the right the starts are 156.3 and 157.0, with 156.5 between them.
const TickColumns kLeft{100.0f, 102.8f}, kRight{156.5f, 158.5f};

TEST(ScaleOverlay, TickPairsSitOnTheDynamicScaleRows) {
  for (const char* name : kOverlays) {
    SCOPED_TRACE(name);
    const Image& im = Committed(name);
    ASSERT_EQ(im.channels, 4);
    for (int i = 0; i <= 36; ++i) {
      SCOPED_TRACE(i);
      // Rounded to a whole logical row: tick 0 gives 219, tick 1 gives 232 and tick 36 gives 678.
      const float row = TickRow(i);
      const bool major = i % 3 == 0;
      for (const TickColumns& side : {kLeft, kRight}) {
        // Ticks are about 12.7 rows apart, so a window of 3 either side sees one tick only. With
        // no ink RowCentroid returns -1, which fails here too.
        EXPECT_NEAR(RowCentroid(im, side.both, row - 3.0f, row + 3.0f, Alpha), row, 0.25f);
        int peak = 0;
        Rgba at;
        // Finds the most opaque pixel across the tick. Its alpha tells major from minor, and its
        // colour is the one tested, since `at` keeps its black default if nothing is drawn.
        for (int py = Image::Px(row - 2.0f); py <= Image::Px(row + 2.0f); ++py) {
          const Rgba c = im.Pixel(Image::Px(side.both), py);
          if (c.a > peak) {
            peak = c.a;
            at = c;
          }
        }
        if (major) {
          EXPECT_GE(peak, 150);
          EXPECT_LE(peak, 190);
        } else {
          EXPECT_GE(peak, 40);
          EXPECT_LE(peak, 70);
          EXPECT_EQ(im.At(side.majorOnly, row).a, 0) << "minor ticks are short";
        }
        EXPECT_NEAR(at.r, 209, 3);
        EXPECT_NEAR(at.g, 215, 3);
        EXPECT_NEAR(at.b, 212, 3);
      }
      // Horizontal extents.
      auto opaque = [](const Rgba& c) { return c.a >= 20; };
      // Equal top and bottom make Ink scan a single pixel row. The bounds it returns are pixel
      // edges in steps of 1/3, so the tolerance of 0.34 below allows about one image pixel.
      const Extent left = Ink(im, 98.4f, row, 106.0f, row, opaque);
      const Extent right = Ink(im, 154.0f, row, 162.0f, row, opaque);
      EXPECT_NEAR(left.x0, major ? 99.0f : 101.3f, 0.34f);
      EXPECT_NEAR(left.x1, 104.3f, 0.34f);
      EXPECT_NEAR(right.x0, major ? 156.3f : 157.0f, 0.34f);
      EXPECT_NEAR(right.x1, major ? 160.7f : 160.0f, 0.34f);
    }
  }
}

// Where the fixed-scale labels go, left and right of the ticks.
struct LabelArea {
  float x0, x1;
};
// The left area ends at image column 296, just before the major ticks begin, and the right one
// starts beyond their end near 160.7, so tick ink is not counted as label ink.
const LabelArea kLabelAreas[] = {{84.0f, 98.9f}, {163.0f, 178.0f}};

TEST(ScaleOverlay, FixedScaleCarriesFiveLabelsAndFloatTicksNone) {
  const Image& fixed = Committed("KelvaneFixedScale.png");
  const Image& ticks = Committed("KelvaneFloatTicks.png");
  for (int i = 0; i <= 36; i += 3) {
    SCOPED_TRACE(i);
    const float row = TickRow(i);
    // Of the major ticks 0, 3, 6 and so on, those up to 12 carry a label, which makes five.
    const bool labelled = i <= 12;
    for (const LabelArea& a : kLabelAreas) {
      const Extent ink = Ink(fixed, a.x0, row - 5.0f, a.x1, row + 5.0f, [](const Rgba& c) { return c.a >= 128; });
      const Extent solid = Ink(fixed, a.x0, row - 5.0f, a.x1, row + 5.0f, [](const Rgba& c) {
        return c.a == 255 && std::abs(c.r - 236) <= 3 && std::abs(c.g - 239) <= 3 && std::abs(c.b - 238) <= 3;
      });
      const Extent none = Ink(ticks, a.x0, row - 5.0f, a.x1, row + 5.0f, [](const Rgba& c) { return c.a > 0; });
      EXPECT_EQ(none.count, 0);
      if (!labelled) {
        EXPECT_EQ(ink.count, 0);
        // With no ink the Extent still holds its huge starting bounds, so the position checks
        // below would be meaningless.
        continue;
      }
      ASSERT_GT(ink.count, 8);
      EXPECT_GT(solid.count, 4) << "opaque light grey at the middle of the strokes";
      EXPECT_NEAR((ink.y0 + ink.y1) * 0.5f, row, 0.4f);
      EXPECT_NEAR(ink.y1 - ink.y0, 5.7f, 0.6f);
      // Left labels share their right edge and right labels their left edge, so only the side
      // facing the ticks is fixed, whatever the width of the text.
      if (a.x0 < 130.0f) {
        EXPECT_NEAR(ink.x1, 98.0f, 0.34f);
      } else {
        EXPECT_NEAR(ink.x0, 163.7f, 0.34f);
      }
    }
  }
  // Apart from the labels the two overlays are the same.
  for (int py = 0; py < fixed.height; ++py)
    for (int px = 0; px < fixed.width; ++px) {
      const float x = Image::Centre(px);
      // Skips the label columns over their full height. Major ticks start at 99.0, so their pixels
      // are still compared.
      if ((x > 84.0f && x < 99.0f) || (x > 163.0f && x < 178.0f)) continue;
      const Rgba a = fixed.Pixel(px, py), b = ticks.Pixel(px, py);
      // Where both pixels are fully transparent their colour cannot be seen, so it may differ.
      ASSERT_TRUE(a.a == b.a && (a.a == 0 || (a.r == b.r && a.g == b.g && a.b == b.b)))
          << "at " << x << ", " << Image::Centre(py);
    }
}

}  // namespace
}  // namespace kelvane::artwork_test
