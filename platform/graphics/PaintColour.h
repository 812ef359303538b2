#pragma once

#include <type_traits>

#include "platform/graphics/Lanes.h"
#include "platform/graphics/Raster.h"

// The paint stage: the colour a paint gives a pixel.
namespace kelvane::raster {

// A gradient's colour at t along it (premultiplied, 0..255). The stop search may start at
// `k`, a stop found for a t no larger (offsets are sorted, so the stops before it are passed
// for this t too), and leaves the stop found there.
inline lanes::F4 GradientColour(const Paint& p, float t, int& k) {
  using lanes::F4;
  const int last = p.nStops - 1;
  if (!(t > p.offsets[0])) return F4::Load(p.colours[0]);
  if (t >= p.offsets[last]) return F4::Load(p.colours[last]);
  while (k + 1 < last && t >= p.offsets[k + 1]) ++k;
  const float f = p.invSpans[k] > 0.0f ? (t - p.offsets[k]) * p.invSpans[k] : 1.0f;
  const F4 a = F4::Load(p.colours[k]);
  return a + (F4::Load(p.colours[k + 1]) - a) * F4::Splat(f);
}

inline lanes::F4 GradientColour(const Paint& p, float t) {
  int k = 0;
  return GradientColour(p, t, k);
}

// The gradient's parameter at a point in device pixels, 0 at its first point and 1 at its second,
// when it has a length: for one point (float) or four (lanes::F4), with the same operations.
template <typename T>
T Along(const Paint& p, T x, T y) {
  const auto same = [](float v) {
    if constexpr (std::is_same_v<T, float>) {
      return v;
    } else {
      return T::Splat(v);
    }
  };
  return ((x - same(p.x1)) * same(p.dx) + (y - same(p.y1)) * same(p.dy)) * same(p.invLength2);
}

// The parameter at a point; a gradient without length is its last colour from its point down.
inline float GradientT(const Paint& p, float x, float y) {
  return p.invLength2 > 0.0f ? Along(p, x, y) : (y >= p.y1 ? 1.0f : 0.0f);
}

// The colour at a point in device pixels (a pixel's centre).
inline lanes::F4 ColourAt(const Paint& p, float x, float y) {
  if (!p.gradient) return lanes::F4::Load(p.colours[0]);
  return GradientColour(p, GradientT(p, x, y));
}

// The colours of pixels x .. x + 3 of row y.
inline void GradientColours(const Paint& p, int x, int y, lanes::F4 (&out)[4]) {
  const float cy = static_cast<float>(y) + 0.5f;
  for (int k = 0; k < 4; ++k) out[k] = ColourAt(p, static_cast<float>(x + k) + 0.5f, cy);
}

}  // namespace kelvane::raster
