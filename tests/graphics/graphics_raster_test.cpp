// The rasteriser's rectangle and image routines against a plain per-pixel model of them: every
// pixel gets its exact area coverage times the paint's colour at its centre, scaled and rounded,
// composited source-over with x / 255 rounded. Their row and vector shortcuts must give exactly
// these bytes, over translucent destinations and for clips that cut the rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/PaintColour.h"
#include "platform/graphics/Raster.h"

namespace kelvane {
namespace {

using raster::DeviceRect;
using raster::Paint;
using raster::PixelBuffer;
using raster::PixelRect;

// Checks the rasteriser by drawing each shape twice onto copies of one seeded background, once
// through a slow model and once through the raster call, and demanding identical buffers. For
// shapes, ModelCoverage asks an area function for each pixel's coverage, scales the paint's colour
// by it and hands the result to Over; the image test builds its expected pixels directly from Over
// or a copy. FirstDifference turns the comparison into a message naming the first wrong pixel.
// Colour conversion is checked against exact float values instead, long paths by counting white
// pixels, and the star by its centre pixel and total area.
constexpr int kWidth = 80, kHeight = 40;

// Gives 0 to n - 1, so n must not be zero. The engine's raw sequence for a seed is fixed by the
// standard, which the library's distributions are not.
uint32_t Random(std::mt19937& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }

// A random premultiplied pixel of alpha a.
uint32_t RandomPixel(std::mt19937& rng, uint32_t a) {
  // Drawing from a + 1 values keeps each colour channel at or below alpha. Over depends on this:
  // source plus scaled destination then stays within 255 and cannot carry into the next channel.
  // With a = 0 the whole pixel is 0.
  return Random(rng, a + 1) | Random(rng, a + 1) << 8 | Random(rng, a + 1) << 16 | a << 24;
}

// Random premultiplied pixels, some clear, some opaque.
PixelBuffer Background(uint32_t seed) {
  PixelBuffer b;
  b.Resize(kWidth, kHeight);
  std::mt19937 rng(seed);
  for (uint32_t& p : b.pixels) {
    // About a quarter of the pixels are clear, a quarter opaque, and the rest take any alpha, so
    // blending meets both extremes as well as the values between.
    const uint32_t kind = Random(rng, 4);
    p = RandomPixel(rng, kind == 0 ? 0u : kind == 1 ? 255u : Random(rng, 256));
  }
  return b;
}

// Source-over of premultiplied `s` on `d`, per channel, x / 255 rounded.
uint32_t Over(uint32_t s, uint32_t d) {
  const uint32_t inv = 255u - (s >> 24);
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const uint32_t sc = (s >> (8 * c)) & 255u, dc = (d >> (8 * c)) & 255u;
    // Adding 127 before the division rounds to nearest; 255 is odd, so there are no ties. For dc =
    // 200 under alpha 128, inv is 127 and (25400 + 127) / 255 gives 100, where plain truncation of
    // 99.6 would give 99.
    out |= (sc + (dc * inv + 127u) / 255u) << (8 * c);
  }
  return out;
}

// Length of [lo, hi) inside pixel [p, p + 1), in float like the rasteriser.
float Overlap(float lo, float hi, int p) {
  // For [2.75, 3.5) pixel 2 gets 0.25 and pixel 3 gets 0.5. Working in double here could round a
  // coverage differently and change a final byte, which the exact comparison would report.
  const float a = std::max(lo, static_cast<float>(p)), b = std::min(hi, static_cast<float>(p + 1));
  return b > a ? std::min(b - a, 1.0f) : 0.0f;
}

// Every pixel of the clip blended with the paint at its centre times the coverage area(i, j).
template <typename Area>
void ModelCoverage(PixelBuffer& b, const PixelRect& clip, const Paint& paint, Area area) {
  for (int j = clip.y0; j < clip.y1; ++j) {
    for (int i = clip.x0; i < clip.x1; ++i) {
      const float cover = static_cast<float>(area(i, j));
      // Written as a negation so that a NaN coverage is skipped too. Skipping zero coverage only
      // saves time: a source of 0 passed to Over returns the destination unchanged.
      if (!(cover > 0.0f)) continue;
      float c[4];
      raster::ColourAt(paint, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f).Store(c);
      uint32_t s = 0;
      // Colours are premultiplied on a 0 to 255 scale, so coverage multiplies all four lanes,
      // alpha included. Adding 0.5 before the truncating cast rounds half up: 255 at coverage 0.5
      // is 127.5 and becomes 128. Lane 0, red, lands in the low byte and alpha in the top one.
      for (int k = 0; k < 4; ++k) s |= static_cast<uint32_t>(c[k] * cover + 0.5f) << (8 * k);
      b.Row(j)[i] = Over(s, b.Row(j)[i]);
    }
  }
}

// For an axis-aligned rectangle the covered area of a pixel is the product of its horizontal and
// vertical overlaps, so the two can be measured separately.
void ModelFill(PixelBuffer& b, const PixelRect& clip, const DeviceRect& r, const Paint& paint) {
  ModelCoverage(b, clip, paint, [&r](int i, int j) { return Overlap(r.x0, r.x1, i) * Overlap(r.y0, r.y1, j); });
}

// Where two buffers first differ, or "" when they are the same.
std::string FirstDifference(const PixelBuffer& got, const PixelBuffer& want) {
  // Scans the whole buffer rather than the clip, so a write outside the clip is also caught. Both
  // buffers must be kWidth by kHeight.
  for (int j = 0; j < kHeight; ++j) {
    for (int i = 0; i < kWidth; ++i) {
      if (got.Row(j)[i] != want.Row(j)[i]) {
        std::ostringstream s;
        s << "pixel " << i << "," << j << ": got " << std::hex << got.Row(j)[i] << " want " << want.Row(j)[i];
        return s.str();
      }
    }
  }
  return "";
}

IPattern Gradient(float x1, float y1, float x2, float y2, std::initializer_list<IColorStop> stops) {
  return IPattern::CreateLinearGradient(x1, y1, x2, y2, stops);
}

TEST(Raster, ColoursArePremultipliedAsChannelTimesAlphaOver255) {
  // The product is at most 65025, which a float holds exactly, so only the division rounds.
  // Dividing alpha by 255 first would round twice and could miss the exact equality asserted
  // below.
  const auto expect = [](int a, int c) {
    const float fa = static_cast<float>(std::clamp(a, 0, 255));
    return static_cast<float>(std::clamp(c, 0, 255)) * fa / 255.0f;
  };
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // The packed form has blue in the low byte, while the float lanes run red, green, blue,
      // alpha. Giving the three channels different values from c exposes a swapped order.
      const uint32_t argb = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(c) << 16 |
                            static_cast<uint32_t>(255 - c) << 8 | static_cast<uint32_t>(c / 2);
      float packed[4];
      raster::PremultipliedColour(argb, packed);
      const Paint paint = Paint::FromColor(IColor(a, c, 255 - c, c / 2));
      const float want[4] = {expect(a, c), expect(a, 255 - c), expect(a, c / 2), static_cast<float>(a)};
      for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(packed[k], want[k]) << "alpha " << a << " channel " << c << " lane " << k;
        ASSERT_EQ(paint.colours[0][k], want[k]) << "alpha " << a << " channel " << c << " lane " << k;
      }
      ASSERT_EQ(paint.opaque, a == 255);
    }
  }
  // Out-of-range components are limited to 0..255 first.
  for (const IColor& c :
       {IColor(300, -4, 256, 1 << 30), IColor(-1, 12, 34, 56), IColor(INT32_MIN, INT32_MAX, 0, 255)}) {
    // The first colour, for example, is limited to alpha 255, red 0, green 255 and blue 255. A
    // negative alpha becomes 0, which makes all four lanes 0 whatever the other components are.
    const Paint paint = Paint::FromColor(c);
    const float want[4] = {expect(c.A, c.R), expect(c.A, c.G), expect(c.A, c.B),
                           static_cast<float>(std::clamp(c.A, 0, 255))};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(paint.colours[0][k], want[k]) << k;
  }
}

TEST(Raster, RectanglesGiveThePixelsOfThePerPixelModel) {
  const IColor opaqueA(255, 250, 120, 30), opaqueB(255, 20, 200, 240);
  // Besides solid colours, these cover vertical gradients running both ways, horizontal and
  // slanted ones, one whose two end points coincide, stops listed out of offset order, and stops
  // sharing an offset, where the colour jumps.
  const std::vector<IPattern> patterns = {
      IPattern(IColor(255, 200, 100, 50)),
      IPattern(IColor(128, 255, 0, 77)),
      IPattern(IColor(3, 255, 255, 255)),
      Gradient(0, 1, 0, 14, {{opaqueA, 0.0f}, {opaqueB, 1.0f}}),
      Gradient(5, 20, 5, 2, {{IColor(200, 255, 40, 0), 0.1f}, {IColor(40, 0, 40, 255), 0.9f}}),
      Gradient(0, 0, 0, 12,
               {{opaqueB, 0.8f},
                {opaqueA, 0.0f},
                {IColor(255, 0, 0, 0), 0.3f},
                {IColor(180, 90, 0, 255), 0.3f},
                {IColor(255, 255, 255, 255), 1.0f},
                {IColor(90, 0, 255, 0), 0.55f}}),
      Gradient(2, 0, 30, 0, {{opaqueA, 0.0f}, {IColor(60, 10, 20, 30), 0.5f}, {opaqueB, 1.0f}}),
      Gradient(1, 1, 20, 9, {{IColor(255, 9, 99, 199), 0.0f}, {IColor(30, 250, 0, 0), 1.0f}}),
      Gradient(4, 4, 4, 4, {{opaqueA, 0.0f}, {opaqueB, 1.0f}}),
      Gradient(0, 1, 0, 11, {{opaqueB, 0.4f}, {IColor(250, 100, 0, 250), 0.4f}}),
      // Tall bars: runs of rows on either side of both stops, and stops at one offset.
      Gradient(0, 3, 0, 36, {{opaqueB, 0.2f}, {opaqueA, 0.75f}}),
      Gradient(0, 0, 0, 30, {{opaqueA, 0.5f}, {opaqueB, 0.5f}}),
      // Several stops met from the bottom up.
      Gradient(3, 34, 3, 4,
               {{opaqueA, 0.1f}, {IColor(255, 0, 0, 0), 0.35f}, {opaqueB, 0.6f}, {IColor(255, 255, 255, 255), 0.9f}}),
  };
  // Together with the widths these give rectangles inside a single column, ones with partial
  // columns at either end, and ones that overrun the buffer: -1.5 starts left of it and a width of
  // 90 ends beyond column 80.
  const float lefts[] = {2.0f, 2.75f, 3.4f, -1.5f};
  const float widths[] = {0.25f, 0.75f, 1.0f, 1.3f, 2.0f, 2.6f, 5.5f, 7.8f, 10.4f, 13.6f, 17.2f, 90.0f};
  const float tops[] = {1.0f, 1.25f, 1.9f};
  const float heights[] = {0.4f, 1.0f, 1.7f, 3.0f, 12.5f, 37.3f};
  // The smaller clips cut through some rectangles and miss others entirely. A rectangle from 2.0
  // to 2.25 lies left of the clip starting at column 3, so the fill must leave the background as
  // it was.
  const PixelRect clips[] = {{0, 0, kWidth, kHeight}, {3, 2, 21, 9}, {4, 7, 26, 31}};
  const PixelBuffer background = Background(7);
  for (size_t p = 0; p < patterns.size(); ++p) {
    const Paint paint = Paint::FromPattern(patterns[p], 1.0f);
    for (const PixelRect& clip : clips) {
      for (float x0 : lefts) {
        for (float w : widths) {
          for (float y0 : tops) {
            for (float h : heights) {
              const DeviceRect r{x0, y0, x0 + w, y0 + h};
              PixelBuffer want = background, got = background;
              ModelFill(want, clip, r, paint);
              raster::FillRect(got, clip, r, paint);
              const std::string difference = FirstDifference(got, want);
              ASSERT_EQ(difference, "") << "pattern " << p << " rect " << x0 << "," << y0 << " " << w << "x" << h
                                        << " clip " << clip.x0 << "," << clip.y0;
              if (!paint.gradient) {
                // The same colour given packed, as the recorded frame hands it over.
                const IColor& c = patterns[p].GetStop(0).mColor;
                float colour[4];
                raster::PremultipliedColour(static_cast<uint32_t>(c.A) << 24 | static_cast<uint32_t>(c.R) << 16 |
                                                static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.B),
                                            colour);
                // Starts from a fresh background because got has already been painted, and is
                // compared with the model's buffer, so both entry points answer to the same
                // expected pixels.
                PixelBuffer solid = background;
                raster::FillRectSolid(solid, clip, r, colour);
                ASSERT_EQ(FirstDifference(solid, want), "")
                    << "pattern " << p << " rect " << x0 << "," << y0 << " " << w << "x" << h;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Raster, AlignedImagesAreCopiedOrCompositedPixelForPixel) {
  std::mt19937 rng(11);
  // Widths on either side of 4, 16 and 64 make a row handled in blocks end with remainders of
  // different lengths.
  const int widths[] = {1, 2, 3, 4, 5, 7, 16, 17, 18, 63, 64, 65, 70};
  const PixelRect clips[] = {{0, 0, kWidth, kHeight}, {3, 2, 21, 9}};
  const PixelBuffer background = Background(3);
  for (bool opaque : {true, false}) {
    for (int w : widths) {
      RasterImage image;
      image.width = w;
      image.height = 5;
      image.opaque = opaque;
      image.pixels.resize(static_cast<size_t>(w) * image.height);
      // Clear pixels come in threes counted through the whole image, so row ends cut the runs
      // differently. At width 4 the first row starts with three clear pixels, while the second
      // ends with two. Opaque images get alpha 255 everywhere, matching the flag set above.
      for (size_t k = 0; k < image.pixels.size(); ++k) {
        // Translucent images: runs of clear pixels of odd and even length between the others.
        image.pixels[k] = RandomPixel(rng, opaque ? 255u : (k / 3) % 2 == 0 ? 0u : Random(rng, 256));
      }
      for (const PixelRect& clip : clips) {
        for (int x : {-2, 0, 5}) {
          for (int y : {-1, 3}) {
            PixelBuffer want = background, got = background;
            // The bounds are the overlap of image and clip, and the loops do not run when it is
            // empty, as for a one-pixel-wide image at x = -2. Source indices are taken from the
            // image's own corner, so a negative position skips its first rows or columns.
            for (int j = std::max(clip.y0, y); j < std::min(clip.y1, y + image.height); ++j) {
              for (int i = std::max(clip.x0, x); i < std::min(clip.x1, x + w); ++i) {
                const uint32_t s = image.pixels[static_cast<size_t>(j - y) * w + (i - x)];
                want.Row(j)[i] = opaque ? s : Over(s, want.Row(j)[i]);
              }
            }
            raster::BlitImage(got, clip, image, x, y);
            ASSERT_EQ(FirstDifference(got, want), "") << (opaque ? "opaque" : "translucent") << " width " << w << " at "
                                                      << x << "," << y << " clip " << clip.x0;
          }
        }
      }
    }
  }
}

// Area of the convex polygon (xs, ys) inside pixel (i, j): clipped by the pixel's four sides.
double ConvexPixelArea(const std::vector<double>& xs, const std::vector<double>& ys, int i, int j) {
  // Clips the polygon by one side at a time, each pass feeding its vertices to the next. Every
  // pass keeps the polygon convex, and an empty list ends the loop early with area 0.
  std::vector<double> ax = xs, ay = ys;
  for (int side = 0; side < 4 && !ax.empty(); ++side) {
    const auto inside = [&](double x, double y) {
      return side == 0 ? x >= i : side == 1 ? x <= i + 1 : side == 2 ? y >= j : y <= j + 1;
    };
    std::vector<double> bx, by;
    for (size_t k = 0; k < ax.size(); ++k) {
      const size_t m = (k + 1) % ax.size();
      const bool in0 = inside(ax[k], ay[k]), in1 = inside(ax[m], ay[m]);
      if (in0) {
        bx.push_back(ax[k]);
        by.push_back(ay[k]);
      }
      // The edge crosses the side's line here, so its ends differ in that coordinate and the
      // divisor below cannot be zero. An edge from x = 1.5 to 3.5 against the left side of pixel 2
      // gives t = 0.5 / 2 = 0.25.
      if (in0 != in1) {
        const double t = side == 0   ? (i - ax[k]) / (ax[m] - ax[k])
                         : side == 1 ? (i + 1 - ax[k]) / (ax[m] - ax[k])
                         : side == 2 ? (j - ay[k]) / (ay[m] - ay[k])
                                     : (j + 1 - ay[k]) / (ay[m] - ay[k]);
        bx.push_back(ax[k] + (ax[m] - ax[k]) * t);
        by.push_back(ay[k] + (ay[m] - ay[k]) * t);
      }
    }
    ax = bx;
    ay = by;
  }
  double area = 0.0;
  for (size_t k = 0; k < ax.size(); ++k) {
    const size_t m = (k + 1) % ax.size();
    // The shoelace sum is twice the signed area, its sign depending on the direction of the
    // vertices; hence the absolute value and the half on return. The cap at 1 absorbs rounding in
    // the clipped points.
    area += ax[k] * ay[m] - ax[m] * ay[k];
  }
  return std::min(1.0, std::fabs(area) * 0.5);
}

// Area of pixel (i, j) covered by the union (or the parity) of rectangles: a sweep over the
// pixel's columns between rectangle edges.
double RectsPixelArea(const std::vector<DeviceRect>& rects, bool evenOdd, int i, int j) {
  std::vector<double> xs = {static_cast<double>(i), static_cast<double>(i + 1)};
  for (const DeviceRect& r : rects) {
    for (const float x : {r.x0, r.x1}) {
      // Splitting the pixel at each interior edge means a rectangle spans a strip's full width or
      // none of it, so testing the strip's middle is enough. Repeated edges give strips of zero
      // width, which add nothing.
      if (x > static_cast<float>(i) && x < static_cast<float>(i + 1)) xs.push_back(static_cast<double>(x));
    }
  }
  std::sort(xs.begin(), xs.end());
  double area = 0.0;
  for (size_t s = 0; s + 1 < xs.size(); ++s) {
    const double mid = (xs[s] + xs[s + 1]) / 2;
    std::vector<std::pair<double, int>> events;
    for (const DeviceRect& r : rects) {
      if (!(static_cast<double>(r.x0) < mid && static_cast<double>(r.x1) > mid)) continue;
      // Clamping to the pixel's row folds a rectangle wholly above or below it into two events at
      // one height, which add no covered length.
      const double y0 = std::clamp(static_cast<double>(r.y0), 1.0 * j, j + 1.0);
      const double y1 = std::clamp(static_cast<double>(r.y1), 1.0 * j, j + 1.0);
      events.push_back({y0, 1});
      events.push_back({y1, -1});
    }
    std::sort(events.begin(), events.end());
    int depth = 0;
    double covered = 0.0;
    for (size_t e = 0; e < events.size(); ++e) {
      // The depth still describes the stretch before this event, so it must be updated only
      // afterwards. For spans 0 to 0.6 and 0.4 to 1, the union gives 1.0, while parity leaves out
      // the doubly covered middle and gives 0.8.
      if (e > 0 && (evenOdd ? (depth & 1) != 0 : depth > 0)) covered += events[e].first - events[e - 1].first;
      depth += events[e].second;
    }
    area += covered * (xs[s + 1] - xs[s]);
  }
  return std::min(1.0, area);
}

const PixelRect kShapeClips[] = {{0, 0, kWidth, kHeight}, {3, 2, 21, 9}, {11, 5, 60, 33}};

// An opaque colour, a translucent one and a slanted gradient whose alpha varies, shared by the
// quad and rectangle-path tests.
std::vector<Paint> ShapePaints() {
  return {Paint::FromColor(IColor(255, 200, 100, 50)), Paint::FromColor(IColor(128, 255, 0, 77)),
          Paint::FromPattern(Gradient(0, 2, 30, 35, {{IColor(255, 9, 99, 199), 0.0f}, {IColor(30, 250, 0, 0), 1.0f}}),
                             1.0f)};
}

TEST(Raster, SlantedQuadsGiveTheirExactAreaAtEveryPixel) {
  // One generator supplies every quad, so adding or removing a draw in the loop changes all the
  // later shapes.
  std::mt19937 rng(5);
  const PixelBuffer background = Background(9);
  for (int n = 0; n < 60; ++n) {
    // A thick line as the recorder makes it: the segment's rectangle turned to its angle.
    const float ax = 1.0f + static_cast<float>(Random(rng, 700)) / 10.0f,
                ay = static_cast<float>(Random(rng, 400)) / 10.0f;
    const float angle = static_cast<float>(Random(rng, 6283)) / 1000.0f,
                length = 1.0f + static_cast<float>(Random(rng, 300)) / 10.0f;
    const float half = 0.3f + static_cast<float>(Random(rng, 30)) / 10.0f;
    const float bx = ax + length * std::cos(angle), by = ay + length * std::sin(angle);
    const float nx = -std::sin(angle) * half, ny = std::cos(angle) * half;
    // The corners run around the outline: start and end on one side, then end and start on the
    // other. Any order that crossed itself would break the convex shape ConvexPixelArea requires.
    const float qx[4] = {ax + nx, bx + nx, bx - nx, ax - nx}, qy[4] = {ay + ny, by + ny, by - ny, ay - ny};
    const std::vector<double> xs(qx, qx + 4), ys(qy, qy + 4);
    for (const Paint& paint : ShapePaints()) {
      for (const PixelRect& clip : kShapeClips) {
        PixelBuffer want = background, got = background;
        ModelCoverage(want, clip, paint, [&](int i, int j) { return ConvexPixelArea(xs, ys, i, j); });
        raster::FillQuad(got, clip, qx, qy, paint);
        ASSERT_EQ(FirstDifference(got, want), "") << "quad " << n << " clip " << clip.x0 << "," << clip.y0;
      }
    }
  }
}

TEST(Raster, PathsOfAnyNumberOfRectanglesFillTheirUnionOrParity) {
  std::mt19937 rng(17);
  const PixelBuffer background = Background(13);
  for (const int count : {1, 2, 33, 300}) {
    std::vector<DeviceRect> rects;
    for (int k = 0; k < count; ++k) {
      const float x = static_cast<float>(Random(rng, 780)) / 10.0f, y = static_cast<float>(Random(rng, 390)) / 10.0f;
      // Sizes run from 0 to 5.9, so some rectangles may be empty and some reach past the right or
      // bottom edge; larger counts also bring many overlaps, where union and parity differ.
      const float w = static_cast<float>(Random(rng, 60)) / 10.0f, h = static_cast<float>(Random(rng, 60)) / 10.0f;
      rects.push_back({x, y, x + w, y + h});
    }
    for (const bool evenOdd : {false, true}) {
      for (const Paint& paint : ShapePaints()) {
        for (const PixelRect& clip : kShapeClips) {
          PixelBuffer want = background, got = background;
          ModelCoverage(want, clip, paint, [&](int i, int j) { return RectsPixelArea(rects, evenOdd, i, j); });
          raster::FillRects(got, clip, rects.data(), count, evenOdd, paint);
          ASSERT_EQ(FirstDifference(got, want), "")
              << count << " rectangles, even-odd " << evenOdd << " clip " << clip.x0 << "," << clip.y0;
        }
      }
    }
  }
}

TEST(Raster, EveryRectangleOfALongPathIsPainted) {
  // Disjoint whole-pixel squares, one per cell of a grid: each must be opaque white.
  for (const int count : {1, 33, 400}) {
    std::vector<DeviceRect> rects;
    for (int k = 0; k < count; ++k) {
      // Forty squares to a row at a spacing of two fill the width of 80. The 400 squares take ten
      // rows, the last starting at y = 18, so none is cut by the buffer.
      const float x = static_cast<float>(2 * (k % 40)), y = static_cast<float>(2 * (k / 40));
      rects.push_back({x, y, x + 1, y + 1});
    }
    PixelBuffer got;
    got.Resize(kWidth, kHeight);
    raster::FillRects(got, {0, 0, kWidth, kHeight}, rects.data(), count, false,
                      Paint::FromColor(IColor(255, 255, 255, 255)));
    int painted = 0;
    // A pixel that is neither white nor clear adds 1000, more than the largest count, so a partly
    // painted pixel cannot make up for a missing one.
    for (const uint32_t p : got.pixels) painted += p == 0xFFFFFFFFu ? 1 : p == 0 ? 0 : 1000;
    EXPECT_EQ(painted, count);
  }
}

TEST(Raster, PolygonsFollowTheirWindingRule) {
  // A five-pointed star drawn in one stroke: its centre is wound twice.
  float xs[5], ys[5];
  for (int k = 0; k < 5; ++k) {
    // Each step turns 144 degrees, joining every second point of a regular pentagon, which makes
    // the outline cross itself. The first point is at the top because y grows downwards.
    const double a = -M_PI / 2 + 4 * M_PI * k / 5;
    xs[k] = static_cast<float>(40 + 18 * std::cos(a));
    ys[k] = static_cast<float>(20 + 18 * std::sin(a));
  }
  const Paint white = Paint::FromColor(IColor(255, 255, 255, 255));
  double total[2] = {};
  for (const bool evenOdd : {false, true}) {
    PixelBuffer got;
    got.Resize(kWidth, kHeight);
    raster::FillPolygon(got, {0, 0, kWidth, kHeight}, xs, ys, 5, evenOdd, white);
    // The inner pentagon reaches more than five pixels from the centre, so this pixel lies wholly
    // inside it. Winding number 2 is nonzero but even: one rule paints it and the other leaves a
    // hole.
    EXPECT_EQ(got.Row(20)[40], evenOdd ? 0u : 0xFFFFFFFFu);
    // White over a clear buffer leaves each channel equal to the coverage times 255, so the low
    // byte alone is enough to sum the painted area in pixels.
    for (const uint32_t p : got.pixels) total[evenOdd] += (p & 255u) / 255.0;
  }
  // The pentagram's areas: the points alone, and with the inner pentagon.
  const double inner = 18 * std::sin(M_PI / 10) / std::sin(7 * M_PI / 10);
  const double pentagon = 2.5 * inner * inner * std::sin(2 * M_PI / 5);
  const double star = 5 * 18 * inner * std::sin(M_PI / 5);
  EXPECT_NEAR(total[0], star, 0.5);
  EXPECT_NEAR(total[1], star - pentagon, 0.5);
}

}  // namespace
}  // namespace kelvane
