#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/graphics/Lanes.h"
#include "platform/graphics/Raster.h"

// Between scan conversion and the pixels. Scan conversion hands the blitter spans of coverage: a
// run of pixels fully covered, a run with a coverage for each pixel, or a rectangle whose first
// and last column and row have coverages of their own. The blitter gives each run its paint and
// blends it, a run of pixels at a time; a rectangle is its cheapest input.
namespace kelvane::raster {

// The pixels [ix0, ix1) x [iy0, iy1) a rectangle touches in the clip, and the rectangle's share
// of the first and last column and row (0 for the last when it is the first).
struct RectSpan {
  int ix0, iy0, ix1, iy1;
  float coverL, coverR, coverT, coverB;
};

// Pixels [x, x + n) of a row: fully covered when `cover` is negative, else pixel x + i covered
// by the coverage at index cover + i of the row's coverages; `same` when those are all one.
struct CoverSpan {
  int x, n;
  int cover;
  bool same = false;
};

class Blitter {
 public:
  Blitter(PixelBuffer& buffer, const Paint& paint);
  // A solid colour as PremultipliedColour() gives it.
  Blitter(PixelBuffer& buffer, const float (&colour)[4]);

  // Pixels [x, x + n) of row y, fully covered.
  void Run(int y, int x, int n);
  // Pixels [x, x + n) of row y, pixel x + i covered cover[i].
  void Run(int y, int x, int n, const float* cover);
  void Rect(const RectSpan& s);
  // Spans of row y, left to right, their coverages in `cover`.
  void Row(int y, const CoverSpan* spans, size_t n, const float* cover);

 private:
  // The colour of row y when it does not change along the row.
  lanes::F4 RowColour(int y, int x) const;
  void RectOfOneColourRows(const RectSpan& s) const;
  void GradientRows(uint32_t* q, size_t stride, int j0, int j1, const RectSpan& s) const;
  void RectOfOwnColours(const RectSpan& s);

  PixelBuffer& buffer_;
  const Paint* paint_ = nullptr;  // null for a solid colour
  bool alongRows_ = true;         // the colour depends on y alone
  lanes::F4 solid_{};
};

}  // namespace kelvane::raster
