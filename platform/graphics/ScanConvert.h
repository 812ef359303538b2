#pragma once

#include <algorithm>
#include <vector>

#include "platform/graphics/Raster.h"

// Scan conversion: geometry in device pixels to the exact area each pixel has of it.
namespace kelvane::raster {

// floor and ceil for values well inside the int range, without a library call.
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}
inline int CeilInt(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) < v ? i + 1 : i;
}

// Length of [lo, hi) inside pixel [pixel, pixel + 1).
inline float Overlap(float lo, float hi, int pixel) {
  const float a = std::max(lo, static_cast<float>(pixel));
  const float b = std::min(hi, static_cast<float>(pixel + 1));
  return b > a ? std::min(b - a, 1.0f) : 0.0f;
}

// Index range [first, last) of pixels that [lo, hi) touches, limited to [clipLo, clipHi).
inline void PixelSpan(float lo, float hi, int clipLo, int clipHi, int& first, int& last) {
  const float l = std::clamp(lo, static_cast<float>(clipLo) - 1.0f, static_cast<float>(clipHi) + 1.0f);
  const float h = std::clamp(hi, static_cast<float>(clipLo) - 1.0f, static_cast<float>(clipHi) + 1.0f);
  first = std::max(clipLo, FloorInt(l));
  last = std::min(clipHi, CeilInt(h));
}

// The pixels of `clip` that a box touches.
inline PixelRect PixelsOf(const DeviceRect& box, const PixelRect& clip) {
  PixelRect p;
  PixelSpan(box.x0, box.x1, clip.x0, clip.x1, p.x0, p.x1);
  PixelSpan(box.y0, box.y1, clip.y0, clip.y1, p.y0, p.y1);
  return p;
}

// Closed polygons (any number, any number of corners) under the non-zero or even-odd rule,
// converted a row of pixels at a time to each pixel's exact covered area. Within a row, the
// row is cut at every pixel boundary, corner, crossing of two edges and crossing of the row's
// top or bottom; between two cuts every edge is a straight line that meets no other, so the
// covered length at the middle times the width is the area.
class PolygonScan {
 public:
  void Clear();
  void AddPolygon(const float* xs, const float* ys, int n);
  void AddRect(const DeviceRect& r);
  // The bounding box of everything added (empty when nothing was).
  DeviceRect Box() const { return box_; }
  // The area inside of each pixel (x, y), x in [x0, x1), in order; valid until the next call.
  const float* Row(int y, int x0, int x1, bool evenOdd);

 private:
  struct Edge {
    double x0, y0, x1, y1;  // x0 < x1
    int winding;            // +1 or -1 as it runs right or left
    int polygon;
  };
  struct Crossing {
    double y;
    int winding;
  };
  void RowCuts(double top, double bottom, int x0, int x1);
  double CoveredLength(double x, double xa, double xb, double top, double bottom, bool evenOdd);
  std::vector<Edge> edges_;
  std::vector<DeviceRect> polygonBoxes_;
  std::vector<const Edge*> rowEdges_, active_;
  std::vector<double> cuts_;
  std::vector<Crossing> crossings_;
  std::vector<float> cover_;
  DeviceRect box_{1e30f, 1e30f, -1e30f, -1e30f};
};

}  // namespace kelvane::raster
