/*
 * Clears and fills areas of a pixel buffer within a clip. Multi-rectangle and polygon fills
 * collect their outlines in the one PolygonScan held in the buffer's scratch, so each empties it
 * first and two such fills must not run on one buffer at once.
 */
#include "platform/graphics/Raster.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Blitter.h"
#include "platform/graphics/ScanConvert.h"

// Fills of general shapes: scan conversion hands its spans to the blitter, which paints and
// blends them.
namespace kelvane::raster {

namespace {

void FillScanned(PixelBuffer& buffer, const PixelRect& clip, PolygonScan& scan, bool evenOdd, const Paint& paint) {
  Blitter blitter(buffer, paint);
  scan.Fill(clip, evenOdd, blitter);
}

}  // namespace

// Writes zeros without blending; the clip must already lie inside the buffer with x0 <= x1.
void Clear(PixelBuffer& buffer, const PixelRect& clip) {
  for (int y = clip.y0; y < clip.y1; ++y) std::fill(buffer.Row(y) + clip.x0, buffer.Row(y) + clip.x1, 0u);
}

void FillRects(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect* rects, int nRects, bool evenOdd,
               const Paint& paint) {
  if (nRects <= 0) return;
  if (nRects == 1 && !evenOdd) {
    FillRect(buffer, clip, rects[0], paint);
    return;
  }
  PolygonScan& scan = buffer.scratch.Scan();
  scan.Clear();
  // One scan for all rectangles lets the fill rule settle overlaps: spans 0..10 and 5..15 under
  // even-odd leave 5..10 unpainted.
  for (int k = 0; k < nRects; ++k) {
    if (rects[k].x1 > rects[k].x0 && rects[k].y1 > rects[k].y0) scan.AddRect(rects[k]);
  }
  FillScanned(buffer, clip, scan, evenOdd, paint);
}

void FillPolygon(PixelBuffer& buffer, const PixelRect& clip, const float* xs, const float* ys, int n, bool evenOdd,
                 const Paint& paint) {
  // One infinite or not-a-number coordinate drops the whole polygon before the scan is touched.
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) return;
  }
  PolygonScan& scan = buffer.scratch.Scan();
  scan.Clear();
  scan.AddPolygon(xs, ys, n);
  FillScanned(buffer, clip, scan, evenOdd, paint);
}

void FillQuad(PixelBuffer& buffer, const PixelRect& clip, const float (&xs)[4], const float (&ys)[4],
              const Paint& paint) {
  FillPolygon(buffer, clip, xs, ys, 4, false, paint);
}

}  // namespace kelvane::raster
