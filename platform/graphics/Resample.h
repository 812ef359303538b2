#pragma once

#include <cmath>
#include <vector>

namespace kelvane {

// One source pixel's share of a destination pixel along one axis.
struct ResampleTap {
  int index;
  float weight;
};

// Taps and coverage for destination pixel [pixel, pixel + 1) of an image of srcLen pixels
// stretched over the destination interval [d0, d1). Where the image shrinks (or keeps its size)
// each source pixel weighs by the length of it that falls into the pixel's footprint (exact
// area filter); where it grows the footprint's centre is interpolated linearly. Returns the
// part of the destination pixel that the interval covers (0..1); taps are normalised to sum 1.
inline double AxisTaps(int srcLen, double d0, double d1, int pixel, std::vector<ResampleTap>& taps) {
  taps.clear();
  const double a = std::max(static_cast<double>(pixel), d0);
  const double b = std::min(static_cast<double>(pixel) + 1.0, d1);
  if (!(b > a) || srcLen <= 0) return 0.0;
  const double k = srcLen / (d1 - d0);
  const double u0 = (a - d0) * k;
  const double u1 = (b - d0) * k;
  if (k >= 1.0 - 1e-9) {
    const double span = u1 - u0;
    const int first = std::max(0, static_cast<int>(std::floor(u0)));
    const int last = std::min(srcLen - 1, static_cast<int>(std::ceil(u1)) - 1);
    for (int s = first; s <= last; ++s) {
      const double w = std::min(s + 1.0, u1) - std::max(static_cast<double>(s), u0);
      if (w > 1e-12) taps.push_back({s, static_cast<float>(w / span)});
    }
    if (taps.empty()) taps.push_back({std::min(std::max(first, 0), srcLen - 1), 1.0f});
  } else {
    const double centre = (u0 + u1) * 0.5 - 0.5;
    const double s0 = std::floor(centre);
    const float f = static_cast<float>(centre - s0);
    const int i0 = std::min(std::max(static_cast<int>(s0), 0), srcLen - 1);
    const int i1 = std::min(std::max(static_cast<int>(s0) + 1, 0), srcLen - 1);
    if (i0 == i1 || f <= 0.0f) {
      taps.push_back({i0, 1.0f});
    } else {
      taps.push_back({i0, 1.0f - f});
      taps.push_back({i1, f});
    }
  }
  return b - a;
}

}  // namespace kelvane
