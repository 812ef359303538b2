#include "platform/graphics/Blitter.h"

#include <algorithm>

#include "platform/graphics/Blend.h"
#include "platform/graphics/PaintColour.h"

namespace kelvane::raster {

using lanes::I4;

// PixelSpan and Overlap for both axes side by side.
RectSpan SpanOf(const DeviceRect& r, const PixelRect& clip) {
  static_assert(sizeof(DeviceRect) == 4 * sizeof(float) && sizeof(PixelRect) == 4 * sizeof(int));
  RectSpan s;
  const F4 v = F4::Load(&r.x0);
  const I4 c = I4::Load(&clip.x0);
  const I4 cLo = c.Shuffle<0, 1, 0, 1>(), cHi = c.Shuffle<2, 3, 2, 3>();
  const F4 one = F4::Splat(1.0f);
  const F4 clamped = Min(cHi.ToFloat() + one, Max(cLo.ToFloat() - one, v));
  const I4 first = Max(cLo, I4::Floor(clamped)), last = Min(cHi, I4::Ceil(clamped));
  const I4 span = Lows(first, last.Shuffle<2, 3, 2, 3>());
  span.Store(&s.ix0);
  // Overlap of columns ix0 and ix1 - 1 with [x0, x1), rows iy0 and iy1 - 1 with [y0, y1); the
  // last column or row counts only when it is not the first.
  const I4 pixel = span.Shuffle<0, 2, 1, 3>() - I4::Set(0, 1, 0, 1);
  const F4 a = Max(pixel.ToFloat(), v.Shuffle<0, 0, 1, 1>());
  const F4 b = Min((pixel + I4::Set(1, 1, 1, 1)).ToFloat(), v.Shuffle<2, 2, 3, 3>());
  const I4 own = Greater(pixel, pixel.Shuffle<0, 0, 2, 2>()) | I4::Set(-1, 0, -1, 0);
  CoverWhere(a, b, own).Store(&s.coverL);
  return s;
}

namespace {

// Colour k of four, each times its coverage, rounded and packed into lane k.
P4 CoveredColours(const F4 (&c)[4], const float* cover) {
  return P4::Round(c[0] * F4::Splat(cover[0]), c[1] * F4::Splat(cover[1]), c[2] * F4::Splat(cover[2]),
                   c[3] * F4::Splat(cover[3]));
}

// Pixels with colours of their own, four at a time; `colours(i, c)` gives pixel i's four colours
// from c[0], and `cover` is null for full coverage.
template <typename Colours>
void BlendOwnColours(uint32_t* p, int n, const float* cover, Colours colours) {
  static constexpr float kFull[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  F4 c[4];
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    colours(i, c);
    const Over4 source(cover ? CoveredColours(c, cover + i) : P4::Round(c[0], c[1], c[2], c[3]));
    source.Apply(P4::Load(p + i)).Store(p + i);
  }
  if (i == n) return;
  colours(i, c);
  for (int k = 0; i + k < n; ++k) BlendPixel(p[i + k], P4::RoundOne(c[k] * F4::Splat((cover ? cover + i : kFull)[k])));
}

}  // namespace

Blitter::Blitter(PixelBuffer& buffer, const Paint& paint) : buffer_(buffer) {
  if (paint.gradient) {
    paint_ = &paint;
    alongRows_ = paint.Vertical();
  } else {
    solid_ = F4::Load(paint.colours[0]);
  }
}

Blitter::Blitter(PixelBuffer& buffer, const float (&colour)[4]) : buffer_(buffer), solid_(F4::Load(colour)) {}

F4 Blitter::RowColour(int y, int x) const {
  return paint_ ? ColourAt(*paint_, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) : solid_;
}

void Blitter::Run(int y, int x, int n) {
  uint32_t* p = buffer_.Row(y) + x;
  if (alongRows_) {
    PaintSpan(p, n, P4::RoundOne(RowColour(y, x)));
    return;
  }
  const Paint& paint = *paint_;
  BlendOwnColours(p, n, nullptr, [&](int i, F4(&c)[4]) { GradientColours(paint, x + i, y, c); });
}

void Blitter::Run(int y, int x, int n, const float* cover) {
  uint32_t* p = buffer_.Row(y) + x;
  if (alongRows_) {
    const F4 colour = RowColour(y, x);
    BlendOwnColours(p, n, cover, [colour](int, F4(&c)[4]) { c[0] = c[1] = c[2] = c[3] = colour; });
    return;
  }
  const Paint& paint = *paint_;
  BlendOwnColours(p, n, cover, [&](int i, F4(&c)[4]) { GradientColours(paint, x + i, y, c); });
}

// A row of one colour: the first and last pixel at their columns' coverage, the pixels between
// fully covered, all times the row's coverage cy.
void Blitter::RowOfOneColour(uint32_t* p, int n, F4 c, float coverL, float coverR, float cy) const {
  if (n == 1) {
    BlendPixel(p[0], P4::RoundOne(c * F4::Splat(coverL * cy)));
    return;
  }
  const F4 l = c * F4::Splat(coverL * cy), r = c * F4::Splat(coverR * cy);
  const Over4 edges(P4::Round(l, r, l, r));
  if (n == 2) {
    BlendPair(p, p + 1, edges);
    return;
  }
  PaintRow(p, n, edges, P4::RoundOne(c * F4::Splat(cy)));
}

void Blitter::Rect(const RectSpan& s) {
  if (alongRows_) {
    RectOfOneColourRows(s);
  } else {
    RectOfOwnColours(s);
  }
}

// Rows of one colour each: the first and last row at their own coverage, the rows between fully
// covered; a solid colour's rows between are all alike, and are prepared once.
void Blitter::RectOfOneColourRows(const RectSpan& s) const {
  const int n = s.ix1 - s.ix0, rows = s.iy1 - s.iy0;
  const size_t stride = static_cast<size_t>(buffer_.width);
  uint32_t* p = buffer_.Row(s.iy0) + s.ix0;
  RowOfOneColour(p, n, RowColour(s.iy0, s.ix0), s.coverL, s.coverR, s.coverT);
  if (rows == 1) return;
  uint32_t* q = p + stride;
  if (paint_) {
    for (int j = s.iy0 + 1; j < s.iy1 - 1; ++j, q += stride)
      RowOfOneColour(q, n, RowColour(j, s.ix0), s.coverL, s.coverR, 1.0f);
  } else if (rows > 2) {
    const F4 l = solid_ * F4::Splat(s.coverL), r = solid_ * F4::Splat(s.coverR);
    const Over4 edges(P4::Round(l, r, l, r));
    if (n == 1) {
      for (int j = 0; j < rows - 2; ++j, q += stride) q[0] = edges.ApplyLow(P4::Load1(q)).Lane<0>();
    } else if (n == 2) {
      for (int j = 0; j < rows - 2; ++j, q += stride) edges.ApplyLow(P4::Load2(q)).Store2(q);
    } else {
      const uint32_t inside = P4::RoundOne(solid_);
      for (int j = 0; j < rows - 2; ++j, q += stride) PaintRow(q, n, edges, inside);
    }
  }
  RowOfOneColour(p + static_cast<size_t>(rows - 1) * stride, n, RowColour(s.iy1 - 1, s.ix0), s.coverL, s.coverR,
                 s.coverB);
}

// Colours of their own: each row is a run with the coverage of its columns times the row's.
void Blitter::RectOfOwnColours(const RectSpan& s) {
  constexpr int kChunk = 64;
  float cover[kChunk];
  const int n = s.ix1 - s.ix0;
  for (int j = s.iy0; j < s.iy1; ++j) {
    const float cy = j == s.iy0 ? s.coverT : j == s.iy1 - 1 ? s.coverB : 1.0f;
    if (!(cy > 0.0f)) continue;
    for (int i0 = 0; i0 < n; i0 += kChunk) {
      const int m = std::min(kChunk, n - i0);
      for (int k = 0; k < m; ++k) {
        const int i = i0 + k;
        cover[k] = (i == 0 ? s.coverL : i == n - 1 ? s.coverR : 1.0f) * cy;
      }
      Run(j, s.ix0 + i0, m, cover);
    }
  }
}

}  // namespace kelvane::raster
