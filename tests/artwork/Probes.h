#pragma once

// Measuring helpers over decoded artwork, in logical editor pixels.

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/artwork/PngFile.h"

namespace kelvane::artwork_test {

using Weight = std::function<float(const Rgba&)>;

// Weighted mean y of the pixels of column x between y0 and y1.
inline float RowCentroid(const Image& im, float x, float y0, float y1, const Weight& w) {
  float sum = 0, acc = 0;
  for (int py = Image::Px(y0); py <= Image::Px(y1); ++py) {
    const float v = std::max(0.0f, w(im.Pixel(Image::Px(x), py)));
    sum += v;
    acc += v * Image::Centre(py);
  }
  return sum > 0 ? acc / sum : -1.0f;
}

// Weighted mean x of the pixels of row y between x0 and x1.
inline float ColumnCentroid(const Image& im, float y, float x0, float x1, const Weight& w) {
  float sum = 0, acc = 0;
  for (int px = Image::Px(x0); px <= Image::Px(x1); ++px) {
    const float v = std::max(0.0f, w(im.Pixel(px, Image::Px(y))));
    sum += v;
    acc += v * Image::Centre(px);
  }
  return sum > 0 ? acc / sum : -1.0f;
}

// Bounds (edges of the outermost image pixels) of the pixels inside a region that pass a test.
struct Extent {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  int count = 0;
};
inline Extent Ink(const Image& im, float x0, float y0, float x1, float y1, const std::function<bool(const Rgba&)>& in) {
  Extent e;
  for (int py = Image::Px(y0); py <= Image::Px(y1); ++py)
    for (int px = Image::Px(x0); px <= Image::Px(x1); ++px)
      if (in(im.Pixel(px, py))) {
        e.x0 = std::min(e.x0, float(px) / 3.0f);
        e.x1 = std::max(e.x1, float(px + 1) / 3.0f);
        e.y0 = std::min(e.y0, float(py) / 3.0f);
        e.y1 = std::max(e.y1, float(py + 1) / 3.0f);
        ++e.count;
      }
  return e;
}

// First logical position, stepping one image pixel at a time from `from` towards `to` along a row
// (horizontal) or column, where the pixel passes the test; the edge facing the start is returned.
inline float FirstEdge(const Image& im, bool horizontal, float fixed, float from, float to,
                       const std::function<bool(const Rgba&)>& hit) {
  const int f = Image::Px(fixed);
  const int a = Image::Px(from), b = Image::Px(to);
  const int step = b >= a ? 1 : -1;
  for (int p = a; p != b + step; p += step) {
    const Rgba c = horizontal ? im.Pixel(p, f) : im.Pixel(f, p);
    if (hit(c)) return step > 0 ? float(p) / 3.0f : float(p + 1) / 3.0f;
  }
  return -1.0f;
}

}  // namespace kelvane::artwork_test
