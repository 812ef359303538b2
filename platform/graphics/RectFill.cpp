#include <algorithm>
#include <cmath>

#include "platform/graphics/Blend.h"
#include "platform/graphics/PaintColour.h"
#include "platform/graphics/Raster.h"
#include "platform/graphics/ScanConvert.h"

// Axis-aligned rectangles, the fast path of scan conversion: every pixel strictly inside the
// span of columns or rows is covered fully, so only the first and last column and row have a
// coverage of their own, and a pixel's coverage is its column's times its row's, exactly as
// the general scan converter finds it.
namespace kelvane::raster {

namespace {

using lanes::F4;
using lanes::I4;
using lanes::OverSet;

// The pixels [ix0, ix1) x [iy0, iy1) a rectangle touches in the clip, and the rectangle's share
// of the first and last column and row (0 for the last when it is the first).
struct RectSpan {
  int ix0, iy0, ix1, iy1;
  float coverL, coverR, coverT, coverB;
};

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

// The packed colours of c at three coverages in lanes 0, 1, 2 and 3 (the last twice).
P4 RowColours(F4 c, float coverL, float coverInside, float coverR) {
  const F4 r = c * F4::Splat(coverR);
  return P4::Round(c * F4::Splat(coverL), c * F4::Splat(coverInside), r, r);
}

// Over() of one row's colours on a row of n pixels, each pixel with its own source lane, so
// an opaque or clear source needs no test. Rows of five or more pixels go in groups of four;
// the last group, which may overlap the one before, is read before anything is written, so
// the pixels both hold get the same value from either.
class RowBlend {
 public:
  RowBlend(const OverSet& set, int n) : n_(n) {
    switch (n) {
      case 1: first_ = set.Take<0, 0, 0, 0>(); break;
      case 2: first_ = set.Take<0, 2, 2, 2>(); break;
      case 3: first_ = set.Take<0, 1, 2, 2>(); break;
      case 4: first_ = set.Take<0, 1, 1, 2>(); break;
      default:
        first_ = set.Take<0, 1, 1, 1>();
        inside_ = set.Take<1, 1, 1, 1>();
        last_ = set.Take<1, 1, 1, 2>();
        break;
    }
  }
  void Row(uint32_t* p) const {
    switch (n_) {
      case 1: p[0] = first_.ApplyLow(P4::Load1(p)).Lane<0>(); return;
      case 2: first_.ApplyLow(P4::Load2(p)).Store2(p); return;
      case 3: {
        const P4 out = first_.Apply(Lows(P4::Load2(p), P4::Load1(p + 2)));
        out.Store2(p);
        p[2] = out.Lane<2>();
        return;
      }
      case 4: first_.Apply(P4::Load(p)).Store(p); return;
      default: {
        const P4 last = last_.Apply(P4::Load(p + n_ - 4));
        first_.Apply(P4::Load(p)).Store(p);
        for (int i = 4; i < n_ - 4; i += 4) inside_.Apply(P4::Load(p + i)).Store(p + i);
        last.Store(p + n_ - 4);
        return;
      }
    }
  }

 private:
  int n_;
  Over4 first_{}, inside_{}, last_{};
};

// Rows of a column one or two pixels wide between its first and last row, in one set of
// colours: four rows (or two of two pixels) in one vector Over.
void FillNarrowRows(uint32_t* p, size_t stride, int rows, int n, const OverSet& colours) {
  int j = 0;
  if (n == 1) {
    const Over4 src = colours.Take<0, 0, 0, 0>();
    for (; j + 4 <= rows; j += 4, p += 4 * stride) {
      const P4 out = src.Apply(Lows(P4::Pair(p[0], p[stride]), P4::Pair(p[2 * stride], p[3 * stride])));
      p[0] = out.Lane<0>();
      p[stride] = out.Lane<1>();
      p[2 * stride] = out.Lane<2>();
      p[3 * stride] = out.Lane<3>();
    }
    for (; j < rows; ++j, p += stride) p[0] = src.ApplyLow(P4::Load1(p)).Lane<0>();
    return;
  }
  const Over4 src = colours.Take<0, 2, 0, 2>();
  for (; j + 2 <= rows; j += 2, p += 2 * stride) {
    const P4 out = src.Apply(Lows(P4::Load2(p), P4::Load2(p + stride)));
    out.Store2(p);
    out.Shuffle<2, 3, 2, 3>().Store2(p + stride);
  }
  if (j < rows) src.ApplyLow(P4::Load2(p)).Store2(p);
}

// The first and last row of a column one or two pixels wide, in one vector Over.
void FillNarrowEnds(uint32_t* p, uint32_t* bottom, int n, F4 c, const RectSpan& s) {
  const F4 lt = c * F4::Splat(s.coverL * s.coverT), lb = c * F4::Splat(s.coverL * s.coverB);
  if (n == 1) {
    BlendPair(p, bottom, Over4(P4::Round(lt, lb, lt, lb)));
    return;
  }
  const Over4 src(P4::Round(lt, c * F4::Splat(s.coverR * s.coverT), lb, c * F4::Splat(s.coverR * s.coverB)));
  const P4 out = src.Apply(Lows(P4::Load2(p), P4::Load2(bottom)));
  out.Store2(p);
  out.Shuffle<2, 3, 2, 3>().Store2(bottom);
}

// A solid colour over the pixels of `s`: the first and last row with their own coverage, the
// rows between in one set of colours.
void FillSolidSpan(PixelBuffer& buffer, const RectSpan& s, const float* colour) {
  const int n = s.ix1 - s.ix0;
  const size_t stride = static_cast<size_t>(buffer.width);
  const F4 c = F4::Load(colour);
  uint32_t* p = buffer.Row(s.iy0) + s.ix0;
  if (n <= 2 && s.iy1 - s.iy0 > 1) {
    FillNarrowEnds(p, p + (s.iy1 - s.iy0 - 1) * stride, n, c, s);
  } else {
    RowBlend(OverSet(RowColours(c, s.coverL * s.coverT, s.coverT, s.coverR * s.coverT)), n).Row(p);
    if (s.iy1 - s.iy0 == 1) return;
    RowBlend(OverSet(RowColours(c, s.coverL * s.coverB, s.coverB, s.coverR * s.coverB)), n)
        .Row(p + (s.iy1 - s.iy0 - 1) * stride);
  }
  const int rows = s.iy1 - s.iy0 - 2;
  if (rows <= 0) return;
  p += stride;
  const OverSet colours(RowColours(c, s.coverL, 1.0f, s.coverR));
  if (n <= 2) {
    FillNarrowRows(p, stride, rows, n, colours);
    return;
  }
  const uint32_t inside = colours.Colour<1>();
  if ((inside >> 24) == 255u) {
    // An opaque inside is stored; only the edge pixels are blended.
    const Over4 edges = colours.Take<0, 2, 2, 2>();
    for (int j = 0; j < rows; ++j, p += stride) PaintRow(p, n, edges, inside);
    return;
  }
  const RowBlend blend(colours, n);
  for (int j = 0; j < rows; ++j, p += stride) blend.Row(p);
}

}  // namespace

namespace {

// The edge pixels of a row take the row's colour times their own coverage.
Over4 EdgeSource(F4 left, F4 right) { return Over4(P4::Round(left, right, left, right)); }

// A row of n >= 3 pixels, the colour already multiplied by each coverage.
void FillWideRow(uint32_t* row, int n, F4 left, F4 right, F4 inside) {
  PaintRow(row, n, EdgeSource(left, right), P4::RoundOne(inside));
}

// A row of coverage cy.
void FillWideRow(uint32_t* row, int n, F4 c, float coverL, float coverR, float cy) {
  FillWideRow(row, n, c * F4::Splat(coverL * cy), c * F4::Splat(coverR * cy), c * F4::Splat(cy));
}

// A row of one or two pixels of coverage cy.
void FillNarrowRow(uint32_t* row, int n, F4 c, float coverL, float coverR, float cy) {
  BlendPixel(row[0], Scaled(c, coverL * cy));
  if (n == 2) BlendPixel(row[1], Scaled(c, coverR * cy));
}

// FillWideRow(p, n, c * vl, c * vr, c) for the full rows of an opaque colour: the edge pixels'
// alphas are those of the coverages alone, so their factors 255 - alpha are prepared once, and
// the insides are opaque stores.
class OpaqueRows {
 public:
  OpaqueRows(int n, F4 vl, F4 vr, F4 first)
      : n_(n), m_(n - 2), vl_(vl), vr_(vr), edges_(EdgeSource(first * vl, first * vr)) {
    planned_ = m_ >= 4 && m_ <= 16;
    s1_ = m_ > 8 ? 4 : 0;
    s2_ = m_ > 8 ? m_ - 8 : 0;
  }
  void Row(uint32_t* p, F4 c) const {
    const F4 l = c * vl_, r = c * vr_;
    BlendPair(p, p + n_ - 1, edges_.WithSource(P4::Round(l, r, l, r)));
    const P4 v = P4::Round(c, c, c, c);
    if (planned_) {
      // FillSpan's stores for 4 to 16 pixels.
      v.Store(p + 1);
      v.Store(p + 1 + s1_);
      v.Store(p + 1 + s2_);
      v.Store(p + n_ - 5);
    } else {
      FillSpan(p + 1, m_, v.Lane<0>());
    }
  }

 private:
  int n_, m_, s1_, s2_;
  bool planned_;
  F4 vl_, vr_;
  Over4 edges_;
};

// A two-stop gradient's colour on row j: the stop's own colour outside (o0, o1), else
// c0 + d * f. The same operations as GradientColour, the per-stop work done once.
struct TwoStops {
  F4 c0, c1, d;
  float x0, y1, dy, invLength2, o0, o1, inv;
  bool spans;

  float Along(int j) const { return (x0 + (static_cast<float>(j) + 0.5f - y1) * dy) * invLength2; }
  F4 At(int j) const {
    const float t = Along(j);
    if (!(t > o0)) return c0;
    if (t >= o1) return c1;
    return c0 + d * F4::Splat(spans ? (t - o0) * inv : 1.0f);
  }
};

// Rows [j0, j1) of an opaque two-stop gradient with spans, four rows' positions along it at
// once: lane by lane the operations of TwoStops::At.
uint32_t* FillTwoStopRows(uint32_t* p, size_t stride, int j0, int j1, int n, F4 vl, F4 vr, const TwoStops& g) {
  if (j0 >= j1) return p;
  const OpaqueRows rows(n, vl, vr, g.At(j0));
  const F4 x0 = F4::Splat(g.x0), y1 = F4::Splat(g.y1), dy = F4::Splat(g.dy);
  const F4 invLength2 = F4::Splat(g.invLength2), o0 = F4::Splat(g.o0), o1 = F4::Splat(g.o1);
  const F4 inv = F4::Splat(g.inv);
  int j = j0;
  // Row centres j + 0.5 for four rows; adding 4 keeps them exact below 2^22, where a float
  // still holds the half (rows beyond that take At() one by one).
  F4 y = I4::Set(j, j + 1, j + 2, j + 3).ToFloat() + F4::Splat(0.5f);
  const int groupsEnd = std::min(j1, 1 << 22);
  for (; j + 4 <= groupsEnd; j += 4, y = y + F4::Splat(4.0f)) {
    const F4 t = (x0 + (y - y1) * dy) * invLength2;
    if (!AllBetween(t, o0, o1)) {
      for (int k = 0; k < 4; ++k, p += stride) rows.Row(p, g.At(j + k));
      continue;
    }
    const F4 f = (t - o0) * inv;
    rows.Row(p, g.c0 + g.d * f.Broadcast<0>());
    rows.Row(p + stride, g.c0 + g.d * f.Broadcast<1>());
    rows.Row(p + 2 * stride, g.c0 + g.d * f.Broadcast<2>());
    rows.Row(p + 3 * stride, g.c0 + g.d * f.Broadcast<3>());
    p += 4 * stride;
  }
  for (; j < j1; ++j, p += stride) rows.Row(p, g.At(j));
  return p;
}

// The rows of a rectangle at least three pixels wide whose colour changes along y alone:
// colourOf(j) is row j's colour; `twoStops`, when set, paints the full rows in groups.
template <typename ColourOf>
void FillVerticalRows(PixelBuffer& buffer, const RectSpan& s, ColourOf colourOf, const TwoStops* twoStops) {
  const int n = s.ix1 - s.ix0;
  const size_t stride = static_cast<size_t>(buffer.width);
  uint32_t* p = buffer.Row(s.iy0) + s.ix0;
  if (s.coverT > 0.0f) FillWideRow(p, n, colourOf(s.iy0), s.coverL, s.coverR, s.coverT);
  // Full rows: a coverage times 1 is itself, and so is the colour.
  const F4 vl = F4::Splat(s.coverL), vr = F4::Splat(s.coverR);
  p += stride;
  if (twoStops != nullptr) {
    p = FillTwoStopRows(p, stride, s.iy0 + 1, s.iy1 - 1, n, vl, vr, *twoStops);
  } else {
    for (int j = s.iy0 + 1; j < s.iy1 - 1; ++j, p += stride) {
      const F4 c = colourOf(j);
      FillWideRow(p, n, c * vl, c * vr, c);
    }
  }
  if (s.coverB > 0.0f) FillWideRow(p, n, colourOf(s.iy1 - 1), s.coverL, s.coverR, s.coverB);
}

float RowCover(const RectSpan& s, int j) { return j == s.iy0 ? s.coverT : j == s.iy1 - 1 ? s.coverB : 1.0f; }

// A gradient whose colour changes along y alone.
void FillVertical(PixelBuffer& buffer, const RectSpan& s, const Paint& paint) {
  // ColourAt of the first column, its x term worked out once.
  const float xTerm = (static_cast<float>(s.ix0) + 0.5f - paint.x1) * paint.dx;
  const auto along = [&](int j) {
    const float y = static_cast<float>(j) + 0.5f;
    return paint.invLength2 > 0.0f ? (xTerm + (y - paint.y1) * paint.dy) * paint.invLength2
                                   : (y >= paint.y1 ? 1.0f : 0.0f);
  };
  if (s.ix1 - s.ix0 <= 2) {
    for (int j = s.iy0; j < s.iy1; ++j) {
      const float cy = RowCover(s, j);
      if (cy > 0.0f)
        FillNarrowRow(buffer.Row(j) + s.ix0, s.ix1 - s.ix0, GradientColour(paint, along(j)), s.coverL, s.coverR, cy);
    }
    return;
  }
  if (paint.nStops == 2 && paint.invLength2 > 0.0f) {
    // Two stops: GradientColour with its stop search and per-stop work done once.
    TwoStops g;
    g.c0 = F4::Load(paint.colours[0]);
    g.c1 = F4::Load(paint.colours[1]);
    g.d = g.c1 - g.c0;
    g.x0 = xTerm;
    g.y1 = paint.y1;
    g.dy = paint.dy;
    g.invLength2 = paint.invLength2;
    g.o0 = paint.offsets[0];
    g.o1 = paint.offsets[1];
    g.inv = paint.invSpans[0];
    g.spans = g.inv > 0.0f;
    // With spans of finite inverse every colour is c0 + d * f with f finite: alpha
    // 255 + 0 * f, exactly opaque.
    const bool groups = paint.opaque && g.spans && std::isfinite(g.inv);
    FillVerticalRows(
        buffer, s, [&g](int j) { return g.At(j); }, groups ? &g : nullptr);
  } else if (paint.dy > 0.0f && paint.invLength2 > 0.0f) {
    // Rows are painted downwards and t = (xTerm + (y - y1) * dy) * invLength2 never falls
    // as y grows (each operation keeps the order), so each row's stop search starts at
    // the last row's stop.
    int k = 0;
    FillVerticalRows(
        buffer, s, [&](int j) { return GradientColour(paint, along(j), k); }, nullptr);
  } else {
    FillVerticalRows(
        buffer, s, [&](int j) { return GradientColour(paint, along(j)); }, nullptr);
  }
}

// Any other gradient, pixel by pixel. A horizontal one's y term is (y - y1) * 0, a zero of
// either sign (or not-a-number for every row alike), so every row has the colours of the
// first; they are worked out once.
void FillSlanted(PixelBuffer& buffer, const RectSpan& s, const DeviceRect& r, const Paint& paint) {
  constexpr int kMaxColumns = 64;
  F4 columnColour[kMaxColumns];
  float columnCover[kMaxColumns];
  const bool columnsKnown = paint.dy == 0.0f && paint.invLength2 > 0.0f && s.ix1 - s.ix0 <= kMaxColumns;
  if (columnsKnown) {
    for (int i = s.ix0; i < s.ix1; ++i) {
      columnColour[i - s.ix0] = ColourAt(paint, static_cast<float>(i) + 0.5f, static_cast<float>(s.iy0) + 0.5f);
      columnCover[i - s.ix0] = Overlap(r.x0, r.x1, i);
    }
  }
  for (int j = s.iy0; j < s.iy1; ++j) {
    const float cy = RowCover(s, j);
    if (cy <= 0.0f) continue;
    uint32_t* row = buffer.Row(j);
    for (int i = s.ix0; i < s.ix1; ++i) {
      const float cover = (columnsKnown ? columnCover[i - s.ix0] : Overlap(r.x0, r.x1, i)) * cy;
      if (cover <= 0.0f) continue;
      BlendCovered(row[i],
                   columnsKnown ? columnColour[i - s.ix0]
                                : ColourAt(paint, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f),
                   cover);
    }
  }
}

bool HasArea(const DeviceRect& r) { return r.x1 > r.x0 && r.y1 > r.y0; }

}  // namespace

void FillRect(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const Paint& paint) {
  if (!HasArea(rect)) return;
  const RectSpan span = SpanOf(rect, clip);
  if (span.ix0 >= span.ix1 || span.iy0 >= span.iy1) return;
  if (!paint.gradient) {
    FillSolidSpan(buffer, span, paint.colours[0]);
  } else if (paint.Vertical()) {
    FillVertical(buffer, span, paint);
  } else {
    FillSlanted(buffer, span, rect, paint);
  }
}

void FillRectSolid(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const float (&colour)[4]) {
  // Most fills are solid and small: straight to their own path.
  if (!HasArea(rect)) return;
  const RectSpan span = SpanOf(rect, clip);
  if (span.ix0 < span.ix1 && span.iy0 < span.iy1) FillSolidSpan(buffer, span, colour);
}

}  // namespace kelvane::raster
