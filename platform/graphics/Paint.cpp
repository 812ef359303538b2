#include <algorithm>
#include <cmath>

#include "platform/graphics/Lanes.h"
#include "platform/graphics/Raster.h"
#include "platform/graphics/PaintColour.h"

namespace kelvane::raster {

using lanes::F4;

namespace {

// (r, g, b) * a / 255 and a, from channels r, g, b, a in 0..255 (255 * a / 255 is exactly a).
void Premultiply(F4 rgba, float (&out)[4]) {
  const F4 rgb255 = Max(rgba, F4::Set(0.0f, 0.0f, 0.0f, 255.0f));
  (rgb255 * rgba.Broadcast<3>() / F4::Splat(255.0f)).Store(out);
}

// Premultiplied 0..255 floats of a colour, its components limited to 0..255 first (the
// converted value limited gives the converted limited integer); true when it is opaque.
bool Premultiplied(const IColor& color, float (&out)[4]) {
  const F4 v = lanes::I4::Set(color.R, color.G, color.B, color.A).ToFloat();
  Premultiply(Min(Max(v, F4::Splat(0.0f)), F4::Splat(255.0f)), out);
  return out[3] >= 255.0f;
}

}  // namespace

void PremultipliedColour(uint32_t argb, float (&out)[4]) {
  // As Paint::FromColor does it, so both paths give the same pixels.
  Premultiply(lanes::I4::Bytes(argb).Shuffle<2, 1, 0, 3>().ToFloat(), out);
}

Paint Paint::FromColor(const IColor& color) {
  Paint paint;
  paint.nStops = 1;
  paint.opaque = Premultiplied(color, paint.colours[0]);
  return paint;
}

Paint Paint::FromPattern(const IPattern& pattern, float scale) {
  const int n = std::min(pattern.NStops(), kMaxStops);
  // One named result on every path, so that it is built in place instead of copied out.
  Paint paint;
  if (pattern.mType == EPatternType::Solid || n <= 1) {
    paint = FromColor(n > 0 ? pattern.GetStop(0).mColor : IColor(0, 0, 0, 0));
    return paint;
  }
  paint.gradient = true;
  paint.x1 = pattern.mX1 * scale;
  paint.y1 = pattern.mY1 * scale;
  paint.x2 = pattern.mX2 * scale;
  paint.y2 = pattern.mY2 * scale;
  // Offsets limited to 0..1 (not-a-number counts as 0), then a stable insertion sort:
  // std::stable_sort may allocate, and there are at most 16 stops.
  float clamped[kMaxStops];
  int order[kMaxStops];
  for (int k = 0; k < n; ++k) {
    const float o = pattern.GetStop(k).mOffset;
    clamped[k] = std::isfinite(o) ? std::clamp(o, 0.0f, 1.0f) : (o > 0.0f ? 1.0f : 0.0f);
    order[k] = k;
  }
  for (int a = 1; a < n; ++a) {
    for (int b = a; b > 0 && clamped[order[b]] < clamped[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
  }
  paint.nStops = n;
  paint.opaque = true;
  for (int k = 0; k < n; ++k) {
    paint.offsets[k] = clamped[order[k]];
    const bool opaque = Premultiplied(pattern.GetStop(order[k]).mColor, paint.colours[k]);
    paint.opaque = paint.opaque && opaque;
  }
  paint.dx = paint.x2 - paint.x1;
  paint.dy = paint.y2 - paint.y1;
  const float len2 = paint.dx * paint.dx + paint.dy * paint.dy;
  paint.invLength2 = len2 > 1e-12f ? 1.0f / len2 : 0.0f;
  for (int k = 0; k + 1 < n; ++k) {
    const float span = paint.offsets[k + 1] - paint.offsets[k];
    paint.invSpans[k] = span > 0.0f ? 1.0f / span : 0.0f;
  }
  return paint;
}

}  // namespace kelvane::raster
