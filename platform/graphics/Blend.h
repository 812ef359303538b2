#pragma once

#include <cstdint>

#include "platform/graphics/Lanes.h"

// The blend-and-store stage: premultiplied source pixels composed source-over onto the
// destination. Every primitive ends here.
namespace kelvane::raster {

using lanes::F4;
using lanes::Over4;
using lanes::P4;

// Source-over of a premultiplied pixel.
inline void BlendPixel(uint32_t& dst, uint32_t s) {
  if ((s >> 24) == 255u) {
    dst = s;
    return;
  }
  if (s == 0) return;
  dst = lanes::OverPixel(s, 255u - (s >> 24), dst);
}

// A premultiplied colour (channels 0..255) scaled by a coverage, rounded and packed.
inline uint32_t Scaled(F4 colour, float cover) { return P4::RoundOne(colour * F4::Splat(cover)); }

// A colour at a pixel's coverage over that pixel.
inline void BlendCovered(uint32_t& dst, F4 colour, float cover) { BlendPixel(dst, Scaled(colour, cover)); }

// Two pixels blended with the two low lanes of a prepared source.
inline void BlendPair(uint32_t* a, uint32_t* b, const Over4& source) {
  const P4 out = source.ApplyLow(P4::Pair(*a, *b));
  *a = out.Lane<0>();
  *b = out.Lane<1>();
}

// n copies of an opaque pixel. The last vector store may overlap the one before; it writes the
// same pixels.
inline void FillSpan(uint32_t* dst, int n, uint32_t s) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) dst[i] = s;
    return;
  }
  const P4 v = P4::Splat(s);
  if (n <= 16) {
    // Short spans: four stores without a loop.
    v.Store(dst);
    v.Store(dst + (n > 8 ? 4 : 0));
    v.Store(dst + (n > 8 ? n - 8 : 0));
    v.Store(dst + n - 4);
    return;
  }
  // Sixteen pixels a turn, so that the loop's own instructions do not hold the stores back.
  int i = 0;
  for (; i + 16 < n; i += 16) {
    v.Store(dst + i);
    v.Store(dst + i + 4);
    v.Store(dst + i + 8);
    v.Store(dst + i + 12);
  }
  for (; i + 4 < n; i += 4) v.Store(dst + i);
  v.Store(dst + n - 4);
}

// One premultiplied pixel over n pixels.
inline void BlendSpan(uint32_t* dst, int n, uint32_t src) {
  const Over4 s(P4::Splat(src));
  if (n >= 4) {
    // The last four pixels are read first: the group may overlap the one before, and the
    // pixels both hold get the same value from either.
    const P4 last = s.Apply(P4::Load(dst + n - 4));
    for (int i = 0; i + 4 < n; i += 4) s.Apply(P4::Load(dst + i)).Store(dst + i);
    last.Store(dst + n - 4);
    return;
  }
  int i = 0;
  if (n >= 2) {
    s.ApplyLow(P4::Load2(dst)).Store2(dst);
    i = 2;
  }
  if (i < n) dst[i] = s.ApplyLow(P4::Load1(dst + i)).Lane<0>();
}

// n pixels of one colour: stored when opaque, else blended.
inline void PaintSpan(uint32_t* dst, int n, uint32_t s) {
  if (n <= 0 || s == 0) return;
  if ((s >> 24) >= 255u) {
    FillSpan(dst, n, s);
  } else {
    BlendSpan(dst, n, s);
  }
}

// A row of n >= 3 pixels whose colour does not change along it: the first and last pixel in
// their own packed colours (lanes 0 and 1 of `edges`), the pixels between in `inner`.
inline void PaintRow(uint32_t* row, int n, const Over4& edges, uint32_t inner) {
  BlendPair(row, row + n - 1, edges);
  PaintSpan(row + 1, n - 2, inner);
}

}  // namespace kelvane::raster
