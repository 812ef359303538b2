#include "platform/graphics/Blitter.h"

#include <algorithm>

#include "platform/graphics/Blend.h"
#include "platform/graphics/PaintColour.h"

namespace kelvane::raster {

using lanes::I4;

namespace {

// The span of a rectangle with area in the clip: PixelSpan and Overlap for both axes side by side.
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

bool HasArea(const DeviceRect& r) { return r.x1 > r.x0 && r.y1 > r.y0; }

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
  const auto source = [&](int i) {
    colours(i, c);
    return Over4(cover ? CoveredColours(c, cover + i) : P4::Round(c[0], c[1], c[2], c[3]));
  };
  if (n < 4) {
    // One group on the pixels there are; the lanes past them are never stored.
    colours(0, c);
    const float* f = cover ? cover : kFull;
    const F4 none = F4::Splat(0.0f);
    const Over4 s(P4::Round(c[0] * F4::Splat(f[0]), n > 1 ? c[1] * F4::Splat(f[1]) : none,
                            n > 2 ? c[2] * F4::Splat(f[2]) : none, none));
    if (n == 1) {
      p[0] = s.ApplyLow(P4::Load1(p)).Lane<0>();
    } else if (n == 2) {
      s.ApplyLow(P4::Load2(p)).Store2(p);
    } else {
      const P4 out = s.Apply(Lows(P4::Load2(p), P4::Load1(p + 2)));
      out.Store2(p);
      p[2] = out.Lane<2>();
    }
    return;
  }
  // The last group, which may overlap the one before, is read before anything is written: the
  // pixels both hold get the same value from either.
  const P4 last = source(n - 4).Apply(P4::Load(p + n - 4));
  for (int i = 0; i + 4 < n; i += 4) source(i).Apply(P4::Load(p + i)).Store(p + i);
  last.Store(p + n - 4);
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
  if (!paint_) return solid_;
  return ColourAt(*paint_, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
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

void Blitter::Row(int y, const CoverSpan* spans, size_t n, const float* cover) {
  if (!alongRows_) {
    for (size_t k = 0; k < n; ++k) {
      const CoverSpan& s = spans[k];
      if (s.cover < 0) {
        Run(y, s.x, s.n);
      } else {
        Run(y, s.x, s.n, cover + s.cover);
      }
    }
    return;
  }
  // One colour for the whole row, found once.
  uint32_t* row = buffer_.Row(y);
  const F4 colour = RowColour(y, n > 0 ? spans[0].x : 0);
  const uint32_t packed = P4::RoundOne(colour);
  const auto same = [colour](int, F4(&c)[4]) { c[0] = c[1] = c[2] = c[3] = colour; };
  for (size_t k = 0; k < n; ++k) {
    const CoverSpan& s = spans[k];
    if (s.cover < 0) {
      PaintSpan(row + s.x, s.n, packed);
    } else if (s.same) {
      PaintSpan(row + s.x, s.n, Scaled(colour, cover[s.cover]));
    } else {
      BlendOwnColours(row + s.x, s.n, cover + s.cover, same);
    }
  }
}

namespace {

using lanes::OverSet;

// A row of n pixels of one colour: the first and last pixel at their columns' coverage, those
// between at the row's, all prepared once for any number of rows. Each pixel has a source lane
// of its own, so an opaque or clear one needs no test. Rows of five or more pixels go in groups
// of four; the last group, which may overlap the one before, is read before anything is
// written, so the pixels both hold get the same value from either. An opaque inside is stored.
class OneColourRow {
 public:
  OneColourRow(F4 c, float coverL, float coverR, float cy, int n)
      : n_(n), coverL_(F4::Splat(coverL * cy)), coverR_(F4::Splat(coverR * cy)) {
    const F4 r = c * coverR_;
    const OverSet set(P4::Round(c * coverL_, c * F4::Splat(cy), r, r));
    inside_ = set.Colour<1>();
    stores_ = n >= 3 && (inside_ >> 24) == 255u;
    switch (n) {
      case 1: first_ = set.Take<0, 0, 0, 0>(); break;
      case 2:
        first_ = set.Take<0, 2, 2, 2>();
        pairs_ = set.Take<0, 2, 0, 2>();
        break;
      case 3: first_ = stores_ ? set.Take<0, 2, 2, 2>() : set.Take<0, 1, 2, 2>(); break;
      case 4: first_ = stores_ ? set.Take<0, 2, 2, 2>() : set.Take<0, 1, 1, 2>(); break;
      default:
        if (stores_) {
          first_ = set.Take<0, 2, 2, 2>();
        } else {
          first_ = set.Take<0, 1, 1, 1>();
          between_ = set.Take<1, 1, 1, 1>();
          last_ = set.Take<1, 1, 1, 2>();
        }
        break;
    }
  }

  // The row stores its inside: another colour of the same alpha, 255, keeps the edges' factors.
  bool StoresInside() const { return stores_; }
  void Recolour(F4 c) {
    const F4 r = c * coverR_;
    first_ = first_.WithSource(P4::Round(c * coverL_, r, r, r));
    inside_ = P4::RoundOne(c);
  }

  void Blend(uint32_t* p) const {
    if (stores_) {
      BlendPair(p, p + n_ - 1, first_);
      FillSpan(p + 1, n_ - 2, inside_);
      return;
    }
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
        for (int i = 4; i < n_ - 4; i += 4) between_.Apply(P4::Load(p + i)).Store(p + i);
        last.Store(p + n_ - 4);
        return;
      }
    }
  }

  // `rows` rows, `stride` pixels apart; a column one or two pixels wide goes four rows (or two
  // of two pixels) in one vector Over.
  void Blend(uint32_t* p, size_t stride, int rows) const {
    int j = 0;
    if (n_ == 1) {
      for (; j + 4 <= rows; j += 4, p += 4 * stride) {
        const P4 out = first_.Apply(Lows(P4::Pair(p[0], p[stride]), P4::Pair(p[2 * stride], p[3 * stride])));
        p[0] = out.Lane<0>();
        p[stride] = out.Lane<1>();
        p[2 * stride] = out.Lane<2>();
        p[3 * stride] = out.Lane<3>();
      }
    } else if (n_ == 2) {
      for (; j + 2 <= rows; j += 2, p += 2 * stride) {
        const P4 out = pairs_.Apply(Lows(P4::Load2(p), P4::Load2(p + stride)));
        out.Store2(p);
        out.Shuffle<2, 3, 2, 3>().Store2(p + stride);
      }
    }
    for (; j < rows; ++j, p += stride) Blend(p);
  }

 private:
  int n_;
  F4 coverL_, coverR_;
  bool stores_ = false;
  uint32_t inside_ = 0;
  Over4 first_{}, between_{}, last_{};
  Over4 pairs_{};  // two pixels' sources twice, for two rows at once
};

}  // namespace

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
  OneColourRow(RowColour(s.iy0, s.ix0), s.coverL, s.coverR, s.coverT, n).Blend(p);
  if (rows == 1) return;
  uint32_t* q = p + stride;
  if (paint_) {
    GradientRows(q, stride, s.iy0 + 1, s.iy1 - 1, s);
  } else if (rows > 2) {
    OneColourRow(solid_, s.coverL, s.coverR, 1.0f, n).Blend(q, stride, rows - 2);
  }
  OneColourRow(RowColour(s.iy1 - 1, s.ix0), s.coverL, s.coverR, s.coverB, n)
      .Blend(p + static_cast<size_t>(rows - 1) * stride);
}

// Rows [j0, j1) fully covered of a gradient along rows. Four rows' parameters are found at once;
// where all four lie between the same two stops, their colours are those stops' blend, as
// GradientColour makes it, else each row's colour is its own look-up.
void Blitter::GradientRows(uint32_t* q, size_t stride, int j0, int j1, const RectSpan& s) const {
  const Paint& p = *paint_;
  const int n = s.ix1 - s.ix0;
  const float x = static_cast<float>(s.ix0) + 0.5f;
  // Along a gradient whose parameter grows as rows go down, each stop search starts at the last's.
  const bool downwards = p.dy > 0.0f && p.invLength2 > 0.0f;
  int k = 0;
  // Opaque rows that store their inside are prepared once and recoloured.
  OneColourRow opaque(F4::Load(p.colours[0]), s.coverL, s.coverR, 1.0f, n);
  const bool recolour = p.opaque && opaque.StoresInside();
  const auto paint = [&](F4 c, uint32_t* r) {
    if (recolour) {
      opaque.Recolour(c);
      opaque.Blend(r);
    } else {
      OneColourRow(c, s.coverL, s.coverR, 1.0f, n).Blend(r);
    }
  };
  const auto row = [&](int j, uint32_t* r) {
    const float t = GradientT(p, x, static_cast<float>(j) + 0.5f);
    paint(downwards ? GradientColour(p, t, k) : GradientColour(p, t), r);
  };
  int j = j0;
  if (p.invLength2 > 0.0f) {
    const int last = p.nStops - 1;
    for (; j + 4 <= j1; j += 4, q += 4 * stride) {
      const F4 t = Along(p, F4::Splat(x), I4::Set(j, j + 1, j + 2, j + 3).ToFloat() + F4::Splat(0.5f));
      float first[4];
      t.Store(first);
      int m = downwards ? k : 0;
      while (m + 1 < last && first[0] >= p.offsets[m + 1]) ++m;
      if (!AllBetween(t, F4::Splat(p.offsets[m]), F4::Splat(p.offsets[m + 1]))) {
        for (int i = 0; i < 4; ++i) row(j + i, q + static_cast<size_t>(i) * stride);
        continue;
      }
      if (downwards) k = m;
      const F4 a = F4::Load(p.colours[m]), d = F4::Load(p.colours[m + 1]) - a;
      const F4 f = (t - F4::Splat(p.offsets[m])) * F4::Splat(p.invSpans[m]);
      paint(a + d * f.Broadcast<0>(), q);
      paint(a + d * f.Broadcast<1>(), q + stride);
      paint(a + d * f.Broadcast<2>(), q + 2 * stride);
      paint(a + d * f.Broadcast<3>(), q + 3 * stride);
    }
  }
  for (; j < j1; ++j, q += stride) row(j, q);
}

// Colours of their own: each row is a run with the coverage of its columns times the row's. A
// horizontal gradient's y term is (y - y1) * 0, a zero of either sign (or not-a-number for every
// row alike), so every row has the colours of the first: they are worked out once.
void Blitter::RectOfOwnColours(const RectSpan& s) {
  constexpr int kChunk = 64;
  float cover[kChunk];
  F4 columns[kChunk + 3];
  const int n = s.ix1 - s.ix0;
  const Paint& p = *paint_;
  const bool horizontal = p.dy == 0.0f && p.invLength2 > 0.0f && n <= kChunk;
  if (horizontal) {
    for (int i = 0; i < n; i += 4) {
      F4 c[4];
      GradientColours(p, s.ix0 + i, s.iy0, c);
      for (int k = 0; k < 4; ++k) columns[i + k] = c[k];
    }
  }
  for (int j = s.iy0; j < s.iy1; ++j) {
    const float cy = j == s.iy0 ? s.coverT : j == s.iy1 - 1 ? s.coverB : 1.0f;
    if (!(cy > 0.0f)) continue;
    for (int i0 = 0; i0 < n; i0 += kChunk) {
      const int m = std::min(kChunk, n - i0);
      for (int k = 0; k < m; ++k) {
        const int i = i0 + k;
        cover[k] = (i == 0 ? s.coverL : i == n - 1 ? s.coverR : 1.0f) * cy;
      }
      if (horizontal) {
        BlendOwnColours(buffer_.Row(j) + s.ix0, m, cover, [&columns](int i, F4(&c)[4]) {
          for (int k = 0; k < 4; ++k) c[k] = columns[i + k];
        });
      } else {
        Run(j, s.ix0 + i0, m, cover);
      }
    }
  }
}

// A rectangle is the blitter's cheapest input.
void FillRect(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const Paint& paint) {
  if (!HasArea(rect)) return;
  const RectSpan span = SpanOf(rect, clip);
  if (span.ix0 < span.ix1 && span.iy0 < span.iy1) Blitter(buffer, paint).Rect(span);
}

void FillRectSolid(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const float (&colour)[4]) {
  if (!HasArea(rect)) return;
  const RectSpan span = SpanOf(rect, clip);
  if (span.ix0 < span.ix1 && span.iy0 < span.iy1) Blitter(buffer, colour).Rect(span);
}

}  // namespace kelvane::raster
