// Pixels of the software rasteriser, read back from the offscreen back end.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/graphics/GraphicsTestSupport.h"

namespace kelvane {
namespace {

using testing::OneShot;
using testing::Overlap;

// Device pixels per logical pixel. At the fractional scales an edge on a whole logical pixel can
// fall inside a device pixel: 5 becomes 6.25 at 1.25.
constexpr double kScales[] = {1.0, 1.25, 1.5, 2.0, 3.0};

// Expected red of white drawn over black with the given exact coverage.
void ExpectCoverage(const IColor& got, double cover, int x, int y) {
  // White over black leaves 255 times the coverage in red, so red alone measures it. One level of
  // slack takes in the rounding to eight bits.
  EXPECT_NEAR(got.R, 255.0 * cover, 1.0) << "pixel " << x << "," << y;
}

TEST(Drawing, RectanglesCoverEveryPixelByItsExactAreaAtFractionalEdges) {
  const IRECT rect(10.3f, 7.25f, 30.6f, 20.5f);
  for (double s : kScales) {
    SCOPED_TRACE(s);
    OneShot shot(static_cast<float>(s),
                 [&](IGraphics& g, const IRECT&) { g.FillRect(IColor(255, 255, 255, 255), rect); });
    // The expected edges come from the float members of rect, not from the decimals, so they carry
    // the same rounding as the drawn ones. At scale 1 the corner pixel (10, 7) is covered 0.7 *
    // 0.75 = 0.525, a red of about 134.
    const double x0 = static_cast<double>(rect.L) * s, x1 = static_cast<double>(rect.R) * s;
    const double y0 = static_cast<double>(rect.T) * s, y1 = static_cast<double>(rect.B) * s;
    // The loops start two pixels before the rectangle and end beyond it, so paint that leaks
    // outside fails as well: at scale 1 the columns are 8 to 31, and 31 must stay black.
    for (int y = static_cast<int>(y0) - 2; y < static_cast<int>(y1) + 2; ++y) {
      for (int x = static_cast<int>(x0) - 2; x < static_cast<int>(x1) + 2; ++x) {
        ExpectCoverage(shot.At(x, y), Overlap(x0, x1, x) * Overlap(y0, y1, y), x, y);
      }
    }
  }
}

TEST(Drawing, TranslucentColoursBlendSourceOver) {
  OneShot shot(1.0f, [](IGraphics& g, const IRECT&) {
    g.FillRect(IColor(255, 0, 0, 255), IRECT(0, 0, 10, 10));
    g.FillRect(IColor(128, 255, 0, 0), IRECT(0, 0, 10, 10));
  });
  const IColor c = shot.At(5, 5);
  EXPECT_EQ(c.A, 255);
  // Alpha 128 gives red 255 * 128 / 255 = 128 and leaves 127/255 of the blue beneath. Over an
  // opaque colour the alpha must stay 255.
  EXPECT_NEAR(c.R, 128, 1);
  EXPECT_NEAR(c.B, 127, 1);
}

TEST(Drawing, AxisAlignedLinesAreTheirSegmentRectangleWithButtEnds) {
  struct Case {
    float x1, y1, x2, y2, thickness;
  };
  const Case cases[] = {
      {5.0f, 10.5f, 20.0f, 10.5f, 1.18f},  // a readout segment
      {20.0f, 10.5f, 5.0f, 10.5f, 1.1f},   // drawn backwards
      {12.3f, 4.0f, 12.3f, 30.0f, 1.18f},  // vertical
      {3.0f, 8.0f, 40.0f, 8.0f, 0.4f},     // thinner than a pixel
  };
  for (double s : kScales) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "scale " << s << " line " << c.x1 << "," << c.y1);
      OneShot shot(static_cast<float>(s), [&](IGraphics& g, const IRECT&) {
        g.DrawLine(IColor(255, 255, 255, 255), c.x1, c.y1, c.x2, c.y2, nullptr, c.thickness);
      });
      // Half the thickness in device pixels. The first case at scale 1 has 0.59, so it spans y
      // 9.91 to 11.09: row 10 is full, and rows 9 and 11 are covered 0.09 each.
      const double h = static_cast<double>(c.thickness) * s / 2.0;
      // Sorting the ends makes the expected box independent of direction, which the case drawn
      // from 20 back to 5 needs.
      double x0 = static_cast<double>(std::min(c.x1, c.x2)) * s, x1 = static_cast<double>(std::max(c.x1, c.x2)) * s;
      double y0 = static_cast<double>(std::min(c.y1, c.y2)) * s, y1 = static_cast<double>(std::max(c.y1, c.y2)) * s;
      // Only the sides across the line grow by h. The ends stay where they are, so a cap of any
      // kind would paint pixels expected to be black.
      if (c.y1 == c.y2) {
        y0 -= h;
        y1 += h;
      } else {
        x0 -= h;
        x1 += h;
      }
      for (int y = static_cast<int>(y0) - 2; y < static_cast<int>(y1) + 2; ++y) {
        for (int x = static_cast<int>(x0) - 2; x < static_cast<int>(x1) + 2; ++x) {
          ExpectCoverage(shot.At(x, y), Overlap(x0, x1, x) * Overlap(y0, y1, y), x, y);
        }
      }
    }
  }
}

TEST(Drawing, SlantedLinesCoverTheirAreaAndStopAtTheirEnds) {
  for (double s : kScales) {
    SCOPED_TRACE(s);
    const double ax = 5.0, ay = 5.0, bx = 40.0, by = 30.0, thickness = 2.0;
    OneShot shot(static_cast<float>(s), [&](IGraphics& g, const IRECT&) {
      g.DrawLine(IColor(255, 255, 255, 255), 5.0f, 5.0f, 40.0f, 30.0f, nullptr, 2.0f);
    });
    // Red summed over the whole frame is the covered area in pixels, which needs no formula for
    // each slanted edge pixel. At scale 1 it must be about 43.01 * 2 = 86.02, within 0.43; square
    // caps would add 4.
    double total = 0.0;
    for (int y = 0; y < shot.g->FrameHeight(); ++y) {
      for (int x = 0; x < shot.g->FrameWidth(); ++x) total += shot.At(x, y).R / 255.0;
    }
    const double length = std::hypot(bx - ax, by - ay) * s;
    EXPECT_NEAR(total, length * thickness * s, length * thickness * s * 0.005);
    // Fully covered on the axis, nothing just beyond either end (butt ends).
    const double ux = (bx - ax) / std::hypot(bx - ax, by - ay), uy = (by - ay) / std::hypot(bx - ax, by - ay);
    const int mx = static_cast<int>((ax + bx) / 2 * s), my = static_cast<int>((ay + by) / 2 * s);
    // A pixel holding a point of the axis reaches at most 0.81 + 0.58 = 1.39 across the line, so
    // it is surely full only when half the thickness is at least that. The 1.5 reached at scale
    // 1.5 is enough; scales 1 and 1.25 are left out.
    if (thickness * s >= 3.0) {
      EXPECT_EQ(shot.At(mx, my).R, 255);
    }
    for (double beyond : {1.5, 3.0}) {
      // The step past the end is taken along the line in logical pixels and scaled afterwards. At
      // scale 1 the step of 1.5 lands in pixel (3, 4), whose nearest corner is still 0.81 before
      // the start.
      const double px = (ax - ux * beyond) * s, py = (ay - uy * beyond) * s;
      EXPECT_EQ(shot.At(static_cast<int>(px), static_cast<int>(py)).R, 0) << "before the start";
      const double qx = (bx + ux * beyond) * s, qy = (by + uy * beyond) * s;
      EXPECT_EQ(shot.At(static_cast<int>(qx), static_cast<int>(qy)).R, 0) << "after the end";
    }
  }
}

// The peak strip's six stops.
const IColorStop kSixStops[] = {
    {IColor(255, 213, 108, 14), 0.0f},        {IColor(255, 238, 141, 26), 0.07105493f},
    {IColor(255, 251, 184, 67), 0.14210986f}, {IColor(255, 252, 226, 174), 0.19710985f},
    {IColor(255, 250, 242, 222), 0.58f},      {IColor(255, 244, 245, 236), 1.0f},
};

// Reference colour of the six-stop gradient at t.
IColor SixStopsAt(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // k becomes the segment that holds t and stops at 4, so that k + 1 stays within the six stops.
  // For t = 0.3 the offsets up to 0.197 are passed and 0.58 is not, which leaves k = 3.
  int k = 0;
  while (k < 4 && t >= static_cast<double>(kSixStops[k + 1].mOffset)) ++k;
  const double lo = static_cast<double>(kSixStops[k].mOffset), hi = static_cast<double>(kSixStops[k + 1].mOffset);
  // The offsets rise strictly, so the divisor is never zero. For t = 0.3 this gives 0.103 / 0.383,
  // about 0.27.
  const double f = (t - lo) / (hi - lo);
  const IColor& a = kSixStops[k].mColor;
  const IColor& b = kSixStops[k + 1].mColor;
  auto mix = [f](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * std::clamp(f, 0.0, 1.0))); };
  return IColor(255, mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B));
}

TEST(Drawing, GradientsHonourEveryStop) {
  for (double s : {1.0, 1.5, 3.0}) {
    SCOPED_TRACE(s);
    const double top = 10.0, bottom = 110.0;
    OneShot shot(
        static_cast<float>(s),
        [&](IGraphics& g, const IRECT&) {
          g.PathClear();
          g.PathRect(IRECT(10, 10, 14, 110));
          g.PathFill(IPattern::CreateLinearGradient(
              10, 10, 10, 110, {kSixStops[0], kSixStops[1], kSixStops[2], kSixStops[3], kSixStops[4], kSixStops[5]}));
        },
        30, 120);
    for (int y = static_cast<int>(top * s); y < static_cast<int>(bottom * s); ++y) {
      // The gradient is sampled at the centre of the device row, taken back to logical units: row
      // 10 at scale 1 gives t = 0.005, not 0.
      const double t = ((y + 0.5) / s - top) / (bottom - top);
      const IColor want = SixStopsAt(t);
      const IColor got = shot.At(static_cast<int>(12 * s), y);
      ASSERT_NEAR(got.R, want.R, 1) << "row " << y;
      ASSERT_NEAR(got.G, want.G, 1) << "row " << y;
      ASSERT_NEAR(got.B, want.B, 1) << "row " << y;
    }
    // The inner stops show as themselves, not as a blend of the two ends.
    const int rowAt58 = static_cast<int>((top + 0.58 * (bottom - top)) * s);
    const IColor mid = shot.At(static_cast<int>(12 * s), rowAt58);
    // A blend of the first and last stops alone would have a blue of about 143 here.
    EXPECT_NEAR(mid.B, 222, 2);
  }
}

TEST(Drawing, GradientStopsAreSortedAndPaddedBeyondTheSegment) {
  OneShot shot(
      1.0f,
      [](IGraphics& g, const IRECT&) {
        g.PathRect(IRECT(0, 0, 40, 4));
        // Out of order on purpose; the segment covers x 10..30 only.
        g.PathFill(IPattern::CreateLinearGradient(
            10, 0, 30, 0,
            {{IColor(255, 0, 0, 255), 1.0f}, {IColor(255, 255, 0, 0), 0.0f}, {IColor(255, 0, 255, 0), 0.5f}}));
      },
      40, 4);
  // Columns 2 and 37 lie outside the segment and take the colours of the lowest and highest
  // offsets, not those of the first and last stops as listed.
  EXPECT_EQ(shot.At(2, 1), IColor(255, 255, 0, 0));
  EXPECT_EQ(shot.At(37, 1), IColor(255, 0, 0, 255));
  // The centre of column 20 is at t = 0.525, just past the green stop, where green is still about
  // 242.
  const IColor middle = shot.At(20, 1);
  EXPECT_GT(middle.G, 230);
}

TEST(Drawing, PathsFillTheUnionOfTheirRectanglesAndAreClearedAfter) {
  OneShot shot(1.0f, [](IGraphics& g, const IRECT&) {
    g.PathClear();
    g.PathRect(IRECT(2, 2, 10.5f, 6));
    g.PathRect(IRECT(6, 2, 14, 6));  // overlaps the first: non-zero winding fills it once
    g.PathFill(IColor(255, 255, 255, 255));
    // No PathClear() comes before this rectangle, so the fill above must have emptied the path
    // itself.
    g.PathRect(IRECT(20, 2, 24, 6));
    g.PathFill(IColor(255, 0, 255, 0));
  });
  // Column 8 lies in both rectangles, where an even-odd fill would leave a hole; column 12 lies in
  // the second alone.
  EXPECT_EQ(shot.At(8, 3), IColor(255, 255, 255, 255));
  EXPECT_EQ(shot.At(12, 3), IColor(255, 255, 255, 255));
  // The second fill used a fresh path: the first rectangles did not turn green.
  EXPECT_EQ(shot.At(21, 3), IColor(255, 0, 255, 0));
  EXPECT_EQ(shot.At(4, 3), IColor(255, 255, 255, 255));
}

TEST(Drawing, FittedBitmapsLandExactlyOnTheLogicalRectangle) {
  // 60 x 40, green left half, red right half; drawn into 12 x 8 logical pixels.
  const auto png =
      testing::MakePng(60, 40, [](int x, int) { return x < 30 ? IColor(255, 0, 255, 0) : IColor(255, 255, 0, 0); });
  const IRECT dest(10, 5, 22, 13);
  // The logical x where green meets red: the middle of 10 to 22.
  const double boundary = 16.0;
  for (double s : {1.0, 2.0, 3.0, 1.5, 1.25}) {
    SCOPED_TRACE(s);
    // Declared before shot, so it is destroyed after the control whose callback refers to it.
    IBitmap bitmap;
    OneShot shot(static_cast<float>(s), [&](IGraphics& g, const IRECT&) {
      if (!bitmap.IsValid()) bitmap = g.LoadBitmap("halves.png", png.data(), static_cast<int>(png.size()));
      g.DrawFittedBitmap(bitmap, dest);
    });
    // The first tick loaded the bitmap during drawing; draw again now that it exists.
    shot.g->GetControl(1)->SetDirty(false);
    shot.g->OnTick();
    const double x0 = static_cast<double>(dest.L) * s, x1 = static_cast<double>(dest.R) * s;
    const double y0 = static_cast<double>(dest.T) * s, y1 = static_cast<double>(dest.B) * s;
    for (int y = static_cast<int>(y0) - 2; y < static_cast<int>(y1) + 2; ++y) {
      for (int x = static_cast<int>(x0) - 2; x < static_cast<int>(x1) + 2; ++x) {
        const IColor c = shot.At(x, y);
        const double cover = Overlap(x0, x1, x) * Overlap(y0, y1, y);
        // Each source pixel is pure green or pure red, so the two channels together measure the
        // coverage. The slack is 2 because each is rounded by itself.
        ASSERT_NEAR(c.R + c.G, 255.0 * cover, 2.0) << "pixel " << x << "," << y;
        ASSERT_EQ(c.B, 0);
        // The boundary is a whole device column at these scales, 20 at 1.25, so column 19 must
        // have no red and column 20 no green: scaling must not smear one half into the other.
        if (cover > 0.0 && (x + 1) <= boundary * s) {
          ASSERT_EQ(c.R, 0) << "left half at " << x;
        }
        if (cover > 0.0 && x >= boundary * s) {
          ASSERT_EQ(c.G, 0) << "right half at " << x;
        }
      }
    }
  }
}

TEST(Drawing, FittedBitmapsBlendTheirAlphaOverWhatIsBeneath) {
  // Nine source pixels over three logical ones at scale 3 is one source pixel for each device
  // pixel, so no resampling blurs the columns read below.
  const auto png =
      testing::MakePng(9, 9, [](int x, int) { return x < 3 ? IColor(0, 0, 0, 0) : IColor(128, 255, 255, 255); });
  IBitmap bitmap;
  OneShot shot(3.0f, [&](IGraphics& g, const IRECT&) {
    if (!bitmap.IsValid()) bitmap = g.LoadBitmap("overlay.png", png.data(), static_cast<int>(png.size()));
    g.FillRect(IColor(255, 0, 0, 200), IRECT(0, 0, 3, 3));
    g.DrawFittedBitmap(bitmap, IRECT(0, 0, 3, 3));
  });
  shot.g->GetControl(1)->SetDirty(false);
  shot.g->OnTick();
  EXPECT_EQ(shot.At(1, 4), IColor(255, 0, 0, 200));  // clear part leaves the blue
  const IColor mixed = shot.At(7, 4);
  EXPECT_NEAR(mixed.R, 128, 1);
  // White at alpha 128 adds 128, and 127/255 of the blue beneath adds 99: 227 in all.
  EXPECT_NEAR(mixed.B, 128 + 200 * 127 / 255, 1);
}

TEST(Drawing, AnOverlayDrawnStraightOverAnImageLooksAsDrawnOneAfterTheOther) {
  // An opaque image and an overlay on the same pixels are composited once; a transparent fill
  // between them keeps them apart. Both frames must be the same.
  const auto base = testing::MakePng(30, 20, [](int x, int y) { return IColor(255, x * 8, y * 12, 77); });
  const auto over =
      testing::MakePng(30, 20, [](int x, int y) { return IColor((x * y) % 256, 250, 10 * (x % 20), 40); });
  auto draw = [&](bool apart) {
    IBitmap a, b;
    OneShot shot(2.0f, [&](IGraphics& g, const IRECT&) {
      a = g.LoadBitmap("fold-base.png", base.data(), static_cast<int>(base.size()));
      b = g.LoadBitmap("fold-over.png", over.data(), static_cast<int>(over.size()));
      g.DrawFittedBitmap(a, IRECT(0, 0, 30, 20));
      // At alpha 0 the fill changes no pixel, yet it stands between the two images in the drawing
      // order.
      if (apart) g.FillRect(IColor(0, 0, 0, 0), IRECT(0, 0, 1, 1));
      g.DrawFittedBitmap(b, IRECT(0, 0, 30, 20));
    });
    // The pixels are copied out because they belong to the graphics object, which goes away with
    // shot on return.
    return std::vector<uint32_t>(
        shot.g->FramePixels(),
        shot.g->FramePixels() + static_cast<size_t>(shot.g->FrameWidth()) * shot.g->FrameHeight());
  };
  EXPECT_EQ(draw(false), draw(true));
}

}  // namespace
}  // namespace kelvane
