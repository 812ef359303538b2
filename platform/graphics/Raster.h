#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/IGraphicsTypes.h"
#include "platform/graphics/Resample.h"

// Pixel routines of the software rasteriser. Everything is in device pixels and writes only
// inside a clip rectangle; every pixel's value depends on the primitive alone, never on the
// clip, so drawing a frame tile by tile gives exactly the pixels of drawing it whole.
namespace kelvane::raster {

// Half-open integer rectangle of device pixels.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// Float rectangle in device pixels.
struct DeviceRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const DeviceRect&) const = default;
};

class PolygonScan;

// The scan converter's working memory, kept with the pixels it draws into so that drawing
// allocates only while shapes grow; a copy starts with none.
class ScanScratch {
 public:
  ScanScratch();
  ~ScanScratch();
  ScanScratch(const ScanScratch&);
  ScanScratch& operator=(const ScanScratch&);
  PolygonScan& Scan();

 private:
  std::unique_ptr<PolygonScan> scan_;
};

// Premultiplied RGBA8 pixels, red in the lowest byte.
struct PixelBuffer {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  ScanScratch scratch;

  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, 0u);
  }
  uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

// A solid colour or a linear gradient, ready for per-pixel evaluation in device space.
struct Paint {
  static constexpr int kMaxStops = IPattern::kMaxStops;
  bool gradient = false;
  bool opaque = false;  // every colour has alpha 255
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int nStops = 0;
  float offsets[kMaxStops] = {};
  float colours[kMaxStops][4] = {};  // premultiplied r, g, b, a in 0..255
  float dx = 0, dy = 0, invLength2 = 0;
  float invSpans[kMaxStops] = {};

  static Paint FromColor(const IColor& color);
  // Stops sorted by offset (stable); the gradient segment already in device pixels.
  static Paint FromPattern(const IPattern& pattern, float scale);
  bool operator==(const Paint&) const = default;
  // The colour depends on y alone.
  bool Vertical() const { return !gradient || dx == 0.0f; }
};

void Clear(PixelBuffer& buffer, const PixelRect& clip);

// Axis-aligned rectangle with exact area coverage at fractional edges.
void FillRect(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const Paint& paint);
// The same for a solid colour given as PremultipliedColour() makes it, without building a Paint.
void FillRectSolid(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const float (&colour)[4]);
// A packed colour (alpha << 24 | red << 16 | green << 8 | blue) as Paint::FromColor premultiplies it.
void PremultipliedColour(uint32_t argb, float (&out)[4]);

// Union (non-zero winding) or parity (even-odd) of any number of rectangles, exact area
// coverage.
void FillRects(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect* rects, int nRects, bool evenOdd,
               const Paint& paint);

// A closed polygon of n corners in order around it, non-zero winding or even-odd, exact area
// coverage. Nothing is drawn when a corner is not finite.
void FillPolygon(PixelBuffer& buffer, const PixelRect& clip, const float* xs, const float* ys, int n, bool evenOdd,
                 const Paint& paint);

// A quadrilateral (a thick line): FillPolygon of its four corners, non-zero winding.
void FillQuad(PixelBuffer& buffer, const PixelRect& clip, const float (&xs)[4], const float (&ys)[4],
              const Paint& paint);

// An image whose size equals the destination's, placed at whole device pixels.
void BlitImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, int x, int y);

// `over` drawn over `base` (same size) as BlitImage would, as a new image.
std::shared_ptr<RasterImage> Composite(const RasterImage& base, const RasterImage& over, uint64_t id);

// The whole image stretched over a fractional destination rectangle: area filter where it
// shrinks, linear where it grows, partial coverage at the edges.
struct ImageScratch {
  std::vector<ResampleTap> taps;
  std::vector<ResampleTap> columnTaps;
  std::vector<int> columnStart;
  std::vector<float> columnCover;
};
void DrawImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, const DeviceRect& dest,
               ImageScratch& scratch);

}  // namespace kelvane::raster
