#include <algorithm>
#include <cstring>

#include "platform/graphics/Blend.h"
#include "platform/graphics/Raster.h"
#include "platform/graphics/ScanConvert.h"

// Images: the image is the paint, sampled once per destination pixel, then blended.
namespace kelvane::raster {

namespace {

// Rows of n pixels (4 < n <= 4 * (kMoves + 1), or n == 4 for none) copied in kMoves vector
// moves and one for the last four pixels, which may overlap the one before; it writes the
// same pixels. The count is fixed for the whole image, so the rows need no dispatch.
template <int kMoves>
void CopyRows(uint32_t* dst, const uint32_t* src, size_t dstStride, size_t srcStride, int rows, int n) {
  for (; rows > 0; --rows, src += srcStride, dst += dstStride) {
    for (int k = 0; k < kMoves; ++k) P4::Load(src + 4 * k).Store(dst + 4 * k);
    P4::Load(src + n - 4).Store(dst + n - 4);
  }
}

template <int... kMoves>
void CopyNarrowRows(uint32_t* dst, const uint32_t* src, size_t dstStride, size_t srcStride, int rows, int n,
                    std::integer_sequence<int, kMoves...>) {
  using Copy = void (*)(uint32_t*, const uint32_t*, size_t, size_t, int, int);
  static constexpr Copy kCopies[] = {&CopyRows<kMoves>...};
  kCopies[(n - 1) / 4](dst, src, dstStride, srcStride, rows, n);
}

}  // namespace

void BlitImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, int x, int y) {
  const int x0 = std::max(clip.x0, x), x1 = std::min(clip.x1, x + image.width);
  const int y0 = std::max(clip.y0, y), y1 = std::min(clip.y1, y + image.height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t srcStride = static_cast<size_t>(image.width), dstStride = static_cast<size_t>(buffer.width);
  const uint32_t* src = image.pixels.data() + static_cast<size_t>(y0 - y) * srcStride + (x0 - x);
  uint32_t* dst = buffer.Row(y0) + x0;
  const int n = x1 - x0;
  if (image.opaque) {
    // Changed parts are mostly narrow: a few vector moves cost less than a call.
    if (n >= 4 && n <= 64) {
      CopyNarrowRows(dst, src, dstStride, srcStride, y1 - y0, n, std::make_integer_sequence<int, 16>());
      return;
    }
    for (int j = y0; j < y1; ++j, src += srcStride, dst += dstStride) std::memcpy(dst, src, sizeof(uint32_t) * n);
    return;
  }
  for (int j = y0; j < y1; ++j, src += srcStride, dst += dstStride) {
    int i = 0;
    // Overlays are mostly clear: skip clear runs two pixels at a time.
    for (; i + 1 < n; i += 2) {
      uint64_t pair;
      std::memcpy(&pair, src + i, sizeof(pair));
      if (pair == 0) continue;
      BlendPixel(dst[i], src[i]);
      BlendPixel(dst[i + 1], src[i + 1]);
    }
    for (; i < n; ++i) BlendPixel(dst[i], src[i]);
  }
}

std::shared_ptr<RasterImage> Composite(const RasterImage& base, const RasterImage& over, uint64_t id) {
  auto out = std::make_shared<RasterImage>(base);
  out->id = id;
  if (over.width != base.width || over.height != base.height) return out;
  for (size_t i = 0; i < out->pixels.size(); ++i) BlendPixel(out->pixels[i], over.pixels[i]);
  return out;
}

namespace {

// The image's filtered colour for one destination pixel: the row taps times the column taps.
F4 ImageColour(const RasterImage& image, const std::vector<ResampleTap>& rowTaps, const ResampleTap* columnTaps,
               int nColumnTaps) {
  float acc[4] = {0, 0, 0, 0};
  for (const ResampleTap& ty : rowTaps) {
    const uint32_t* line = image.pixels.data() + static_cast<size_t>(ty.index) * image.width;
    float inner[4] = {0, 0, 0, 0};
    for (int t = 0; t < nColumnTaps; ++t) {
      const uint32_t p = line[columnTaps[t].index];
      for (int c = 0; c < 4; ++c) inner[c] += columnTaps[t].weight * static_cast<float>((p >> (8 * c)) & 255u);
    }
    for (int c = 0; c < 4; ++c) acc[c] += ty.weight * inner[c];
  }
  return F4::Load(acc);
}

}  // namespace

void DrawImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, const DeviceRect& dest,
               ImageScratch& scratch) {
  if (image.width <= 0 || image.height <= 0 || !(dest.x1 > dest.x0 && dest.y1 > dest.y0)) return;
  const PixelRect p = PixelsOf(dest, clip);
  if (p.Empty()) return;
  scratch.columnTaps.clear();
  scratch.columnStart.clear();
  scratch.columnCover.clear();
  for (int i = p.x0; i < p.x1; ++i) {
    scratch.columnStart.push_back(static_cast<int>(scratch.columnTaps.size()));
    scratch.columnCover.push_back(static_cast<float>(
        AxisTaps(image.width, static_cast<double>(dest.x0), static_cast<double>(dest.x1), i, scratch.taps)));
    scratch.columnTaps.insert(scratch.columnTaps.end(), scratch.taps.begin(), scratch.taps.end());
  }
  scratch.columnStart.push_back(static_cast<int>(scratch.columnTaps.size()));
  for (int j = p.y0; j < p.y1; ++j) {
    const float cy = static_cast<float>(
        AxisTaps(image.height, static_cast<double>(dest.y0), static_cast<double>(dest.y1), j, scratch.taps));
    if (cy <= 0.0f) continue;
    uint32_t* row = buffer.Row(j);
    for (int i = p.x0; i < p.x1; ++i) {
      const size_t col = static_cast<size_t>(i - p.x0);
      const float cover = scratch.columnCover[col] * cy;
      if (cover <= 0.0f) continue;
      const int first = scratch.columnStart[col];
      BlendCovered(
          row[i],
          ImageColour(image, scratch.taps, scratch.columnTaps.data() + first, scratch.columnStart[col + 1] - first),
          cover);
    }
  }
}

}  // namespace kelvane::raster
