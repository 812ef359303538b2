// The recorder: whatever it joins, folds or keeps open between calls, a frame must be exactly the
// calls painted one by one, in order, straight onto the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Raster.h"
#include "tests/graphics/GraphicsTestSupport.h"

namespace kelvane {
namespace {

// Wider than two tiles, so that an entry whose bounds miss part of its drawing leaves pixels out.
constexpr int kWidth = 300, kHeight = 30;

// One drawing call held as data, so that Draw can send it through the recorder and Reference can
// paint the same values directly.
struct Call {
  enum Type { Fill, Line, Image, Path } type;
  IColor colour;
  IRECT r;  // a fill's rectangle, a line's ends, an image's destination, a path's first rectangle
  int image = 0;
  float thickness = 1.0f;
};

Call Fill(IColor c, IRECT r) { return {Call::Fill, c, r}; }
Call Line(IColor c, float x1, float y1, float x2, float y2, float w) { return {Call::Line, c, {x1, y1, x2, y2}, 0, w}; }
Call Image(int image, float x, float y, float w = 8, float h = 8) {
  return {Call::Image, {}, {x, y, x + w, y + h}, image};
}
// A path of r and r moved 10 to the right.
Call Path(IColor c, IRECT r) { return {Call::Path, c, r}; }

IRECT Moved(const IRECT& r) { return IRECT(r.L + 10, r.T, r.R + 10, r.B); }

struct Case {
  std::string name;
  std::vector<Call> calls;
};

// The edges stay fractional, because partly covered pixels are part of the comparison: a top of
// 1.25 becomes 2.5 at scale 2, still in the middle of a pixel.
raster::DeviceRect ToDevice(const IRECT& r, float s) { return {r.L * s, r.T * s, r.R * s, r.B * s}; }

// The calls painted one by one straight onto the pixels.
raster::PixelBuffer Reference(const std::vector<Call>& calls, const std::vector<IBitmap>& images, float s) {
  raster::PixelBuffer out;
  out.Resize(static_cast<int>(kWidth * s), static_cast<int>(kHeight * s));
  const raster::PixelRect all{0, 0, out.width, out.height};
  for (const Call& call : calls) {
    // Alpha goes in the top byte, so IColor(255, 220, 30, 40) packs to 0xFFDC1E28. The casts come
    // before the shifts because 255 << 24 does not fit a signed int.
    const uint32_t argb = static_cast<uint32_t>(call.colour.A) << 24 | static_cast<uint32_t>(call.colour.R) << 16 |
                          static_cast<uint32_t>(call.colour.G) << 8 | static_cast<uint32_t>(call.colour.B);
    float colour[4];
    raster::PremultipliedColour(argb, colour);
    switch (call.type) {
      case Call::Fill:
        if (call.colour.A > 0) raster::FillRectSolid(out, all, ToDevice(call.r, s), colour);
        break;
      case Call::Line: {
        // Axis-aligned with butt ends: the segment's rectangle, as thick as the line.
        const float half = call.thickness * s * 0.5f;
        const raster::DeviceRect d = ToDevice(call.r, s);
        // Equal y ends mean a horizontal line; anything else is taken as vertical at x0, so a
        // slanted line must not be added to the cases. The line (0, 5) to (12, 5) of width 1.5
        // becomes y 4.25 to 5.75 at scale 1 and 8.5 to 11.5 at scale 2.
        const raster::DeviceRect rect = d.y0 == d.y1 ? raster::DeviceRect{d.x0, d.y0 - half, d.x1, d.y0 + half}
                                                     : raster::DeviceRect{d.x0 - half, d.y0, d.x0 + half, d.y1};
        if (call.colour.A > 0) raster::FillRectSolid(out, all, rect, colour);
        break;
      }
      case Call::Image: {
        // The image fitted to its destination once, then copied.
        const raster::DeviceRect d = ToDevice(call.r, s);
        // The casts drop fractions, so image positions in the cases must be whole pixels at both
        // scales. Image(0, 1, 2) at scale 2 lands on (2, 4) and is 18 - 2 = 16 pixels wide.
        const int x = static_cast<int>(d.x0), y = static_cast<int>(d.y0);
        const auto fitted = bitmap_cache::Resampled(images[call.image].GetAPIBitmap()->image,
                                                    static_cast<int>(d.x1) - x, static_cast<int>(d.y1) - y);
        raster::BlitImage(out, all, *fitted, x, y);
        break;
      }
      case Call::Path: {
        const raster::DeviceRect rects[2] = {ToDevice(call.r, s), ToDevice(Moved(call.r), s)};
        // Both rectangles go into a single fill, as they do in Draw, where they are added to one
        // path before PathFill.
        raster::FillRects(out, all, rects, 2, false, raster::Paint::FromPattern(IPattern(call.colour), s));
        break;
      }
    }
  }
  return out;
}

// The recorder's side of the comparison. Each case here needs its counterpart in Reference, and a
// new call type must be added to both.
void Draw(IGraphics& g, const std::vector<Call>& calls, const std::vector<IBitmap>& images) {
  for (const Call& call : calls) {
    switch (call.type) {
      case Call::Fill: g.FillRect(call.colour, call.r); break;
      case Call::Line: g.DrawLine(call.colour, call.r.L, call.r.T, call.r.R, call.r.B, nullptr, call.thickness); break;
      case Call::Image: g.DrawFittedBitmap(images[call.image], call.r); break;
      case Call::Path:
        // Starts from an empty path, so that the fill covers just the two rectangles added below.
        g.PathClear();
        g.PathRect(call.r);
        g.PathRect(Moved(call.r));
        g.PathFill(IPattern(call.colour));
        break;
    }
  }
}

TEST(Recorder, AFrameIsItsCallsPaintedOneByOne) {
  const IColor red(255, 220, 30, 40), glass(120, 30, 200, 90), clear(0, 255, 255, 255), white(255, 255, 255, 255);
  const IRECT top(2.5f, 1.25f, 6.5f, 4.5f), below(2.5f, 5.0f, 6.5f, 9.75f), overlapping(2.5f, 3.0f, 6.5f, 7.0f);
  const IRECT lower(2.5f, 12.0f, 6.5f, 14.5f), last(2.5f, 4.0f, 6.5f, 16.0f);
  // From the third fill of a column on, the fills extend an open run in place.
  auto column = [&](IColor c, std::vector<Call> between) {
    std::vector<Call> calls = {Fill(c, top), Fill(c, below), Fill(c, lower)};
    calls.insert(calls.end(), between.begin(), between.end());
    calls.push_back(Fill(c, last));
    return calls;
  };
  const std::vector<Case> cases = {
      {"a run of fills in one column", column(red, {})},
      {"a run of translucent fills that overlap", column(glass, {Fill(glass, overlapping)})},
      {"an image between fills of a column", column(red, {Image(0, 1, 2)})},
      {"a line between fills of a column", column(glass, {Line(white, 0, 5, 12, 5, 1.5f)})},
      {"a path between fills of a column", column(glass, {Path(red, {1, 2, 5, 8})})},
      {"calls that draw nothing between fills of a column",
       column(glass, {Fill(clear, {20, 1, 30, 9}), Line(clear, 0, 5, 12, 5, 1.0f)})},
      {"a fill of another colour between fills of a column", column(red, {Fill(glass, overlapping)})},
      {"a fill in other columns between fills of a column", column(red, {Fill(red, {2, 3, 6.5f, 13})})},
      // A run is joined by colour and both columns: a fill that matches in colour and one side
      // only must be an entry of its own, whether it comes second or extends an open run.
      {"a fill of the column's colour and left side, reaching into other tiles",
       {Fill(red, top), Fill(red, {2.5f, 5, 290, 9.75f}), Fill(red, lower)}},
      {"a fill of an open run's colour and left side, reaching into other tiles",
       {Fill(red, top), Fill(red, below), Fill(red, lower), Fill(red, {2.5f, 16, 290, 18}), Fill(red, last)}},
      {"a fill of the column's colour and right side, reaching into other tiles",
       {Fill(red, {130, 1, 140, 4}), Fill(red, {10, 5, 140, 9}), Fill(red, {130, 10, 140, 12})}},
      {"a fill of an open run's colour and right side, reaching into other tiles",
       {Fill(red, {130, 1, 140, 4}), Fill(red, {130, 5, 140, 9}), Fill(red, {130, 10, 140, 12}),
        Fill(red, {10, 13, 140, 15}), Fill(red, {130, 16, 140, 18})}},
      {"a run's segments in no order, some off the frame",
       {Fill(red, lower), Fill(red, top), Fill(red, {2.5f, -5, 6.5f, -1}), Fill(red, below),
        Fill(red, {2.5f, 28, 6.5f, 40})}},
      {"an image drawn over an opaque one on the same pixels folds into it",
       {Image(0, 0, 0), Image(1, 0, 0), Fill(red, top)}},
      // Folding needs the same pixels: an image elsewhere or of another size is drawn as itself.
      {"an image over an opaque one, a pixel to the right", {Image(0, 0, 0), Image(1, 1, 0)}},
      {"an image over an opaque one, a pixel lower", {Image(0, 3, 2), Image(1, 3, 3)}},
      {"an image over an opaque one at its corner, wider", {Image(0, 0, 0), Image(1, 0, 0, 140, 8)}},
      {"an image over an opaque one at its corner, taller", {Image(0, 0, 0), Image(1, 0, 0, 8, 20)}},
      {"fills over an opaque image at the origin, then another image",
       {Image(0, 0, 0), Fill(glass, top), Fill(glass, below), Fill(red, {7, 1, 7.5f, 7}), Image(1, 0, 0),
        Fill(red, lower)}},
      {"a run after an image that is not at the origin",
       {Image(0, 12, 4), Fill(red, {13, 5, 15, 6}), Fill(red, {13, 7, 15, 8})}},
  };
  const auto opaque = testing::MakePng(8, 8, [](int x, int y) { return IColor(255, x * 30, y * 30, 200); });
  const auto holes =
      testing::MakePng(8, 8, [](int x, int y) { return IColor((x + y) % 3 ? 0 : 160, 250, 10, x * 20); });
  for (float scale : {1.0f, 2.0f}) {
    for (const Case& test : cases) {
      IGraphicsOffscreen g(nullptr, kWidth, kHeight, 60, scale);
      const std::vector<IBitmap> images = {g.LoadBitmap("opaque.png", opaque.data(), static_cast<int>(opaque.size())),
                                           g.LoadBitmap("holes.png", holes.data(), static_cast<int>(holes.size()))};
      g.AttachControl(
          new ILambdaControl(g.GetBounds(), [&](IGraphics& gr, const IRECT&) { Draw(gr, test.calls, images); }));
      g.OnTick();
      const raster::PixelBuffer want = Reference(test.calls, images, scale);
      ASSERT_EQ(g.FrameWidth(), want.width);
      ASSERT_EQ(g.FrameHeight(), want.height);
      EXPECT_EQ(std::memcmp(g.FramePixels(), want.pixels.data(), want.pixels.size() * sizeof(uint32_t)), 0)
          << test.name << " at scale " << scale;
    }
  }
}

}  // namespace
}  // namespace kelvane
