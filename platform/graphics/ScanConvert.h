#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/graphics/Blitter.h"
#include "platform/graphics/Raster.h"

// Scan conversion: geometry in device pixels to the exact area each pixel has of it.
namespace kelvane::raster {

// floor and ceil for values well inside the int range, without a library call.
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}
inline int FloorInt(double v) {
  const int i = static_cast<int>(v);
  return static_cast<double>(i) > v ? i - 1 : i;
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
// converted to each pixel's exact covered area and handed to a blitter as spans, row by row.
//
// The edges are sorted by their top once; the rows go down with the list of edges that reach
// into the row, joined at their top and left at their bottom. The winding just below a row's top
// comes from the edges crossing that line, left of the point; below it, the edges inside the row
// add theirs. Within the row, the row is cut at every corner, crossing of two edges and crossing
// of the row's top or bottom; between two cuts every edge is a straight line that meets no other,
// so the covered length at the middle times the width is the area. A piece of constant covered
// length (none of the row's edges over it) becomes one span, and rows with no edges of their own
// but those of the row before are that row's spans again, handed over once for all of them.
//
// Where the winding is only ever 0 or one other value (one convex polygon), a pixel's area is the
// winding's integral over it: each edge adds its height to the cells it passes, and one pass left
// to right sums them, with no cuts to find or sort.
class PolygonScan {
 public:
  void Clear();
  void AddPolygon(const float* xs, const float* ys, int n);
  void AddRect(const DeviceRect& r);
  // The bounding box of everything added (empty when nothing was).
  DeviceRect Box() const { return box_; }
  // The pixels of `clip` inside, through the blitter.
  void Fill(const PixelRect& clip, bool evenOdd, Blitter& blitter);

 private:
  struct Edge {
    double x0, y0, x1, y1;  // x0 <= x1
    double yTop, yBottom;   // min and max of y0, y1
    double slope;           // (y1 - y0) / (x1 - x0), 0 when vertical
    double dxdy;            // (x1 - x0) / (y1 - y0), 0 when level
    int winding;            // +1 or -1 as it runs right or left, 0 when vertical
    int rising;             // +1 or -1 as it runs up or down, 0 when level
    // For the cells: x at yTop and yBottom, the height's sign and the height per unit of x.
    double xTop, xBottom, down, perX;
    int crosses = 0;  // 1 when it slopes across the clip's columns, for the fill in hand
    // Where the edge, not level, meets the line y: the same for the cuts and the winding along a
    // row's top.
    double XAt(double y) const { return x0 + (y - y0) * dxdy; }
  };
  struct Crossing {
    double y, slope;  // slope 0 where the edge is above or below the row
    int winding;
  };
  struct Covered {
    double length, slope;
  };
  struct TopCrossing {
    double x;
    int rising;
  };
  using Span = CoverSpan;
  // Spans of the row [top, bottom) within [x0, x1) into spans_.
  void ScanRow(double top, double bottom, int x0, int x1, bool evenOdd);
  // The same from the edges' cells, where the winding takes one value besides 0.
  void CellRow(double top, double bottom, int x0, int x1);
  void Hand(int y0, int y1, Blitter& blitter) const;
  void RowCuts(double top, double bottom, int x0, int x1);
  Covered CoveredAt(double x, double top, double bottom, bool evenOdd, int windingAtTop);
  void AddCoverage(int pixel, int n, float cover);

  std::vector<Edge> edges_;
  std::vector<const Edge*> byTop_, down_, rowEdges_, pieceEdges_, crossingEdges_;
  std::vector<TopCrossing> tops_;
  std::vector<double> cuts_;
  std::vector<Crossing> crossings_;
  std::vector<Span> spans_;
  size_t nSpans_ = 0;  // the spans in hand (a row of cells writes spans_ in place)
  std::vector<float> cover_;
  std::vector<double> area_, carry_;  // per pixel from the row's left: area inside it, height to its right
  int polygons_ = 0;
  bool convex_ = true;  // every polygon added is convex (with the count, when cells serve)
  DeviceRect box_{1e30f, 1e30f, -1e30f, -1e30f};
};

}  // namespace kelvane::raster
