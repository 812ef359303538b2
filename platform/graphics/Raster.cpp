#include "platform/graphics/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvane::raster {

namespace {

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// x / 255 rounded, for two 16-bit lanes at once (each lane at most 255 * 255).
inline uint32_t Div255Pair(uint32_t x) {
  const uint32_t t = x + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// dst = src + dst * (255 - srcAlpha) / 255 per channel, src premultiplied and packed.
inline uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t inv = 255u - (src >> 24);
  const uint32_t rb = Div255Pair((dst & 0x00FF00FFu) * inv);
  const uint32_t ga = Div255Pair(((dst >> 8) & 0x00FF00FFu) * inv);
  return src + (rb | ga << 8);
}

// Source-over of a premultiplied colour (0..255 floats) scaled by coverage.
inline void Blend(uint32_t& dst, const float c[4], float cover) {
  const uint32_t sa = static_cast<uint32_t>(c[3] * cover + 0.5f);
  const uint32_t sr = static_cast<uint32_t>(c[0] * cover + 0.5f);
  const uint32_t sg = static_cast<uint32_t>(c[1] * cover + 0.5f);
  const uint32_t sb = static_cast<uint32_t>(c[2] * cover + 0.5f);
  if ((sa | sr | sg | sb) == 0) return;
  if (sa >= 255u) {
    dst = Pack(sr, sg, sb, 255u);
    return;
  }
  dst = Over(Pack(sr, sg, sb, sa), dst);
}

// Source-over of a premultiplied pixel.
inline void BlendPixel(uint32_t& dst, uint32_t s) {
  if ((s >> 24) == 255u) {
    dst = s;
    return;
  }
  if (s == 0) return;
  dst = Over(s, dst);
}

// floor and ceil for values well inside the int range, without a library call.
inline int FloorInt(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) > v ? i - 1 : i;
}
inline int CeilInt(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) < v ? i + 1 : i;
}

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

inline void BlendInt(uint32_t& dst, uint32_t sr, uint32_t sg, uint32_t sb, uint32_t sa) {
  dst = Over(Pack(sr, sg, sb, sa), dst);
}

#if defined(__SSE2__)
// Over() of a source fixed for many pixels, in 16-bit lanes with the same rounding and Over()'s
// 32-bit add at the end, without branches. An opaque source gives itself and a clear one the
// destination (x * 255 / 255 rounds back to x), as BlendPixel's shortcuts do, so this is
// BlendPixel too. `src` holds one packed pixel per 32-bit lane; a lane's source is its own.
struct OverSource {
  __m128i src, invLo, invHi;
};

inline OverSource PrepareOver(__m128i src) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(255);
  const __m128i lo = _mm_unpacklo_epi8(src, zero), hi = _mm_unpackhi_epi8(src, zero);
  return {src, _mm_xor_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF), ones),
          _mm_xor_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF), ones)};
}

// x / 255 rounded as Div255Pair does it: with t = x + 128, (t + (t >> 8)) >> 8 is t * 257 >> 16
// for every t below 65536, one multiply instead of two shifts and an add.
inline __m128i Div255Lanes(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(0x80)), _mm_set1_epi16(0x0101));
}

// All four lanes.
inline __m128i ApplyOver(const OverSource& s, __m128i dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = Div255Lanes(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), s.invLo));
  const __m128i hi = Div255Lanes(_mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), s.invHi));
  return _mm_add_epi32(_mm_packus_epi16(lo, hi), s.src);
}

// The two low lanes only.
inline __m128i ApplyOverLow(const OverSource& s, __m128i dst) {
  const __m128i x = Div255Lanes(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, _mm_setzero_si128()), s.invLo));
  return _mm_add_epi32(_mm_packus_epi16(x, x), s.src);
}

inline __m128i LoadPixel(const uint32_t* p) { return _mm_cvtsi32_si128(static_cast<int>(*p)); }
inline void StorePixel(uint32_t* p, __m128i v) { *p = static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }
#endif

// Over() of one premultiplied colour on n pixels.
inline void BlendSpan(uint32_t* dst, int n, uint32_t src) {
#if defined(__SSE2__)
  const OverSource s = PrepareOver(_mm_set1_epi32(static_cast<int>(src)));
  if (n >= 4) {
    // The last four pixels are read first: the group may overlap the one before, and the
    // pixels both hold get the same value from either.
    __m128i* const end = reinterpret_cast<__m128i*>(dst + n - 4);
    const __m128i last = ApplyOver(s, _mm_loadu_si128(end));
    for (int i = 0; i + 4 < n; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(dst + i);
      _mm_storeu_si128(p, ApplyOver(s, _mm_loadu_si128(p)));
    }
    _mm_storeu_si128(end, last);
    return;
  }
  int i = 0;
  if (n >= 2) {
    __m128i* p = reinterpret_cast<__m128i*>(dst);
    _mm_storel_epi64(p, ApplyOverLow(s, _mm_loadl_epi64(p)));
    i = 2;
  }
  if (i < n) StorePixel(dst + i, ApplyOverLow(s, LoadPixel(dst + i)));
#else
  for (int i = 0; i < n; ++i) dst[i] = Over(src, dst[i]);
#endif
}

// A fill colour (premultiplied, each channel 0..255) scaled by cover and rounded as Blend does,
// packed; the four channels at once.
inline uint32_t ScaledFillColour(const float c[4], float cover) {
#if defined(__SSE2__)
  const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), _mm_set1_ps(cover)), _mm_set1_ps(0.5f));
  const __m128i i = _mm_cvttps_epi32(v);
  const __m128i w = _mm_packs_epi32(i, i);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
  return Pack(static_cast<uint32_t>(c[0] * cover + 0.5f), static_cast<uint32_t>(c[1] * cover + 0.5f),
              static_cast<uint32_t>(c[2] * cover + 0.5f), static_cast<uint32_t>(c[3] * cover + 0.5f));
#endif
}

// BlendPixel(row[ix0], left) and, for spans of two or more pixels, BlendPixel(row[ix1 - 1], right).
inline void BlendEdges(uint32_t* row, int ix0, int ix1, uint32_t left, uint32_t right) {
#if defined(__SSE2__)
  const int n = ix1 - ix0;
  const __m128i l = _mm_cvtsi32_si128(static_cast<int>(left));
  if (n == 1) {
    StorePixel(row + ix0, ApplyOverLow(PrepareOver(l), LoadPixel(row + ix0)));
    return;
  }
  const OverSource s = PrepareOver(_mm_unpacklo_epi32(l, _mm_cvtsi32_si128(static_cast<int>(right))));
  if (n == 2) {
    __m128i* p = reinterpret_cast<__m128i*>(row + ix0);
    _mm_storel_epi64(p, ApplyOverLow(s, _mm_loadl_epi64(p)));
    return;
  }
  const __m128i out = ApplyOverLow(s, _mm_unpacklo_epi32(LoadPixel(row + ix0), LoadPixel(row + ix1 - 1)));
  StorePixel(row + ix0, out);
  StorePixel(row + ix1 - 1, _mm_srli_si128(out, 4));
#else
  BlendPixel(row[ix0], left);
  if (ix1 - 1 > ix0) BlendPixel(row[ix1 - 1], right);
#endif
}

// n copies of an opaque pixel. The last vector store may overlap the one before; it writes the
// same pixels.
inline void FillSpan(uint32_t* dst, int n, uint32_t s) {
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(s));
    __m128i* const last = reinterpret_cast<__m128i*>(dst + n - 4);
    if (n <= 16) {
      // Spans of the bars' width: four stores without a loop.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (n > 8 ? 4 : 0)), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (n > 8 ? n - 8 : 0)), v);
      _mm_storeu_si128(last, v);
      return;
    }
    for (int i = 0; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    _mm_storeu_si128(last, v);
    return;
  }
#endif
  for (int i = 0; i < n; ++i) dst[i] = s;
}

// One row of a rectangle in a colour that does not change along it, packed as Blend scales and
// rounds it: the first and last pixel with their own coverage, the pixels between with `inner`.
inline void PaintRow(uint32_t* row, int ix0, int ix1, uint32_t left, uint32_t right, uint32_t inner) {
  BlendEdges(row, ix0, ix1, left, right);
  const int n = ix1 - ix0 - 2;
  if (n <= 0 || inner == 0) return;
  if ((inner >> 24) >= 255u) {
    FillSpan(row + ix0 + 1, n, inner);
  } else {
    BlendSpan(row + ix0 + 1, n, inner);
  }
}

#if !defined(__SSE2__)
// Rows [j0, j1) in the same packed colours.
inline void PaintRows(PixelBuffer& buffer, int j0, int j1, int ix0, int ix1, uint32_t left, uint32_t right,
                      uint32_t inner) {
  uint32_t* row = buffer.Row(j0) + ix0;
  for (int j = j0; j < j1; ++j, row += buffer.width) PaintRow(row, 0, ix1 - ix0, left, right, inner);
}
#endif

// A fill colour c on a row of coverage cy; coverL and coverR are the rectangle's share of the
// first and last column. The colour is a fill colour, so Blend(dst, c, cover) is
// BlendPixel(dst, ScaledFillColour(c, cover)).
inline void FillRow(uint32_t* row, int ix0, int ix1, float coverL, float coverR, float cy, const float c[4]) {
  PaintRow(row, ix0, ix1, ScaledFillColour(c, coverL * cy), ScaledFillColour(c, coverR * cy),
           ScaledFillColour(c, cy));
}

// Paint::ColourAt for a point at t along the gradient.
#if defined(__SSE2__)
// The stop search may start at `k`, a stop found for a t no larger (offsets are sorted, so the
// stops before it are passed for this t too), and leaves the stop found there.
inline __m128 GradientColour(const Paint& p, float t, int& k) {
  const int last = p.nStops - 1;
  if (!(t > p.offsets[0])) return _mm_loadu_ps(p.colours[0]);
  if (t >= p.offsets[last]) return _mm_loadu_ps(p.colours[last]);
  while (k + 1 < last && t >= p.offsets[k + 1]) ++k;
  const float f = p.invSpans[k] > 0.0f ? (t - p.offsets[k]) * p.invSpans[k] : 1.0f;
  const __m128 a = _mm_loadu_ps(p.colours[k]);
  return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p.colours[k + 1]), a), _mm_set1_ps(f)));
}

inline __m128 GradientColour(const Paint& p, float t) {
  int k = 0;
  return GradientColour(p, t, k);
}

inline void GradientColour(const Paint& p, float t, float out[4]) { _mm_storeu_ps(out, GradientColour(p, t)); }

inline __m128i ScaledFillLanes(__m128 c, float cover) {
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(cover)), _mm_set1_ps(0.5f)));
}

// FillRow for spans of three or more pixels, the colour already multiplied by each coverage:
// both edge colours are rounded and saturated side by side as ScaledFillColour does each, and
// blended together.
inline void FillWideRow(uint32_t* row, int n, __m128 left, __m128 right, __m128 inside) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(left, half)), _mm_cvttps_epi32(_mm_add_ps(right, half)));
  const OverSource s = PrepareOver(_mm_packus_epi16(w, w));
  const __m128i out = ApplyOverLow(s, _mm_unpacklo_epi32(LoadPixel(row), LoadPixel(row + n - 1)));
  StorePixel(row, out);
  StorePixel(row + n - 1, _mm_srli_si128(out, 4));
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(inside, half));
  const __m128i iw = _mm_packs_epi32(i, i);
  const uint32_t inner = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(iw, iw)));
  if (inner == 0) return;
  if ((inner >> 24) >= 255u) {
    FillSpan(row + 1, n - 2, inner);
  } else {
    BlendSpan(row + 1, n - 2, inner);
  }
}

// FillWideRow(p, n, c * vl, c * vr, c) for the full rows of an opaque colour: the edge pixels'
// alphas are those of the coverages alone, so their factors 255 - alpha are prepared once, and
// the insides are opaque stores.
class OpaqueRows {
 public:
  OpaqueRows(int n, __m128 vl, __m128 vr, __m128 first) : n_(n), m_(n - 2), vl_(vl), vr_(vr) {
    inv_ = PrepareOver(Edges(first)).invLo;
    planned_ = m_ >= 4 && m_ <= 16;
    s1_ = m_ > 8 ? 4 : 0;
    s2_ = m_ > 8 ? m_ - 8 : 0;
  }
  void Row(uint32_t* p, __m128 c) const {
    const __m128i d = _mm_unpacklo_epi32(LoadPixel(p), LoadPixel(p + n_ - 1));
    const __m128i x = Div255Lanes(_mm_mullo_epi16(_mm_unpacklo_epi8(d, _mm_setzero_si128()), inv_));
    const __m128i out = _mm_add_epi32(_mm_packus_epi16(x, x), Edges(c));
    StorePixel(p, out);
    StorePixel(p + n_ - 1, _mm_srli_si128(out, 4));
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(c, _mm_set1_ps(0.5f)));
    const __m128i iw = _mm_packs_epi32(i, i);
    const __m128i v = _mm_shuffle_epi32(_mm_packus_epi16(iw, iw), 0);
    if (planned_) {
      // FillSpan's stores for 4 to 16 pixels.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1 + s1_), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1 + s2_), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n_ - 5), v);
    } else {
      FillSpan(p + 1, m_, static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    }
  }

 private:
  __m128i Edges(__m128 c) const {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, vl_), half)),
                                      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, vr_), half)));
    return _mm_packus_epi16(w, w);
  }
  int n_, m_, s1_, s2_;
  bool planned_;
  __m128 vl_, vr_;
  __m128i inv_;
};

// A two-stop gradient's colour on row j: the stop's own colour outside (o0, o1), else
// c0 + d * f. The same operations as GradientColour, the per-stop work done once.
struct TwoStops {
  __m128 c0, c1, d;
  float x0, y1, dy, invLength2, o0, o1, inv;
  bool spans;

  float Along(int j) const { return (x0 + (static_cast<float>(j) + 0.5f - y1) * dy) * invLength2; }
  __m128 At(int j) const {
    const float t = Along(j);
    if (!(t > o0)) return c0;
    if (t >= o1) return c1;
    return _mm_add_ps(c0, _mm_mul_ps(d, _mm_set1_ps(spans ? (t - o0) * inv : 1.0f)));
  }
};

// Rows [j0, j1) of an opaque two-stop gradient with spans, four rows' positions along it at
// once: lane by lane the operations of TwoStops::At.
inline uint32_t* FillTwoStopRows(uint32_t* p, size_t stride, int j0, int j1, int n, __m128 vl, __m128 vr,
                                 const TwoStops& g) {
  if (j0 >= j1) return p;
  const OpaqueRows rows(n, vl, vr, g.At(j0));
  const __m128 x0 = _mm_set1_ps(g.x0), y1 = _mm_set1_ps(g.y1), dy = _mm_set1_ps(g.dy);
  const __m128 invLength2 = _mm_set1_ps(g.invLength2), o0 = _mm_set1_ps(g.o0), o1 = _mm_set1_ps(g.o1);
  const __m128 inv = _mm_set1_ps(g.inv);
  int j = j0;
  // Row centres j + 0.5 for four rows; adding 4 keeps them exact below 2^22, where a float
  // still holds the half (rows beyond that take At() one by one).
  __m128 y = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3))), _mm_set1_ps(0.5f));
  const int groupsEnd = std::min(j1, 1 << 22);
  for (; j + 4 <= groupsEnd; j += 4, y = _mm_add_ps(y, _mm_set1_ps(4.0f))) {
    const __m128 t = _mm_mul_ps(_mm_add_ps(x0, _mm_mul_ps(_mm_sub_ps(y, y1), dy)), invLength2);
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(t, o0), _mm_cmplt_ps(t, o1))) != 15) {
      for (int k = 0; k < 4; ++k, p += stride) rows.Row(p, g.At(j + k));
      continue;
    }
    const __m128 f = _mm_mul_ps(_mm_sub_ps(t, o0), inv);
    rows.Row(p, _mm_add_ps(g.c0, _mm_mul_ps(g.d, _mm_shuffle_ps(f, f, 0x00))));
    rows.Row(p + stride, _mm_add_ps(g.c0, _mm_mul_ps(g.d, _mm_shuffle_ps(f, f, 0x55))));
    rows.Row(p + 2 * stride, _mm_add_ps(g.c0, _mm_mul_ps(g.d, _mm_shuffle_ps(f, f, 0xAA))));
    rows.Row(p + 3 * stride, _mm_add_ps(g.c0, _mm_mul_ps(g.d, _mm_shuffle_ps(f, f, 0xFF))));
    p += 4 * stride;
  }
  for (; j < j1; ++j, p += stride) rows.Row(p, g.At(j));
  return p;
}

// A row of coverage cy.
inline void FillWideRow(uint32_t* row, int n, __m128 c, float coverL, float coverR, float cy) {
  FillWideRow(row, n, _mm_mul_ps(c, _mm_set1_ps(coverL * cy)), _mm_mul_ps(c, _mm_set1_ps(coverR * cy)),
              _mm_mul_ps(c, _mm_set1_ps(cy)));
}
#else
inline void GradientColour(const Paint& p, float t, float out[4]) {
  const int last = p.nStops - 1;
  if (!(t > p.offsets[0])) {
    std::memcpy(out, p.colours[0], sizeof(float) * 4);
    return;
  }
  if (t >= p.offsets[last]) {
    std::memcpy(out, p.colours[last], sizeof(float) * 4);
    return;
  }
  int k = 0;
  while (k + 1 < last && t >= p.offsets[k + 1]) ++k;
  const float f = p.invSpans[k] > 0.0f ? (t - p.offsets[k]) * p.invSpans[k] : 1.0f;
  for (int c = 0; c < 4; ++c) out[c] = p.colours[k][c] + (p.colours[k + 1][c] - p.colours[k][c]) * f;
}
#endif

// The pixels [ix0, ix1) x [iy0, iy1) a rectangle touches in the clip, and the rectangle's share
// of the first and last column and row (0 for the last when it is the first).
struct RectSpan {
  int ix0, iy0, ix1, iy1;
  float coverL, coverR, coverT, coverB;
};

inline RectSpan SpanOf(const DeviceRect& r, const PixelRect& clip) {
  RectSpan s;
#if defined(__SSE2__)
  // PixelSpan and Overlap for both axes side by side, with the same operations: min and max
  // take their operands in the order std::min and std::max compare them.
  static_assert(sizeof(DeviceRect) == 4 * sizeof(float) && sizeof(PixelRect) == 4 * sizeof(int));
  const __m128 v = _mm_loadu_ps(&r.x0);
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&clip.x0));
  const __m128i cLo = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 1, 0)), cHi = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 clamped = _mm_min_ps(_mm_add_ps(_mm_cvtepi32_ps(cHi), one),
                                    _mm_max_ps(_mm_sub_ps(_mm_cvtepi32_ps(cLo), one), v));
  const __m128i t = _mm_cvttps_epi32(clamped);
  const __m128 tf = _mm_cvtepi32_ps(t);
  const __m128i floors = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(tf, clamped)));
  const __m128i ceils = _mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(tf, clamped)));
  const __m128i lower = _mm_cmpgt_epi32(cLo, floors), higher = _mm_cmpgt_epi32(ceils, cHi);
  const __m128i first = _mm_or_si128(_mm_and_si128(lower, cLo), _mm_andnot_si128(lower, floors));
  const __m128i last = _mm_or_si128(_mm_and_si128(higher, cHi), _mm_andnot_si128(higher, ceils));
  const __m128i span = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(first), _mm_castsi128_pd(last), 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&s.ix0), span);
  // Overlap of columns ix0 and ix1 - 1 with [x0, x1), rows iy0 and iy1 - 1 with [y0, y1).
  const __m128i pixel = _mm_sub_epi32(_mm_shuffle_epi32(span, _MM_SHUFFLE(3, 1, 2, 0)), _mm_setr_epi32(0, 1, 0, 1));
  const __m128 lo = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0)), hi = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 2));
  const __m128 a = _mm_max_ps(_mm_cvtepi32_ps(pixel), lo);
  const __m128 b = _mm_min_ps(_mm_cvtepi32_ps(_mm_add_epi32(pixel, _mm_set1_epi32(1))), hi);
  const __m128i own = _mm_or_si128(_mm_cmpgt_epi32(pixel, _mm_shuffle_epi32(pixel, _MM_SHUFFLE(2, 2, 0, 0))),
                                   _mm_setr_epi32(-1, 0, -1, 0));
  const __m128 cover = _mm_and_ps(_mm_and_ps(_mm_min_ps(one, _mm_sub_ps(b, a)), _mm_cmpgt_ps(b, a)), _mm_castsi128_ps(own));
  _mm_storeu_ps(&s.coverL, cover);
#else
  PixelSpan(r.x0, r.x1, clip.x0, clip.x1, s.ix0, s.ix1);
  PixelSpan(r.y0, r.y1, clip.y0, clip.y1, s.iy0, s.iy1);
  if (s.ix0 >= s.ix1 || s.iy0 >= s.iy1) return s;
  s.coverL = Overlap(r.x0, r.x1, s.ix0);
  s.coverR = s.ix1 - 1 > s.ix0 ? Overlap(r.x0, r.x1, s.ix1 - 1) : 0.0f;
  s.coverT = Overlap(r.y0, r.y1, s.iy0);
  s.coverB = s.iy1 - 1 > s.iy0 ? Overlap(r.y0, r.y1, s.iy1 - 1) : 0.0f;
#endif
  return s;
}

#if defined(__SSE2__)
// The three packed colours of a row of a solid fill, as ScaledFillColour makes them: the first
// pixel's in lane 0, the inside's in lane 1, the last pixel's in lanes 2 and 3.
inline __m128i RowColours(__m128 c, float coverL, float coverInside, float coverR) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i l = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(coverL)), half));
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(coverInside)), half));
  const __m128i r = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(coverR)), half));
  return _mm_packus_epi16(_mm_packs_epi32(l, i), _mm_packs_epi32(r, r));
}

// A row's colours with their factors 255 - alpha in 16-bit lanes, two per colour, so that any
// four of the colours make an OverSource in three shuffles.
class RowColourSet {
 public:
  explicit RowColourSet(__m128i colours) : colours_(colours) {
    const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(colours, 24));
    const __m128i w = _mm_packs_epi32(inv, inv);
    factors_ = _mm_unpacklo_epi16(w, w);
  }
  // PrepareOver of the colours in lanes a, b, c, d.
  template <int a, int b, int c, int d>
  OverSource Take() const {
    return {_mm_shuffle_epi32(colours_, _MM_SHUFFLE(d, c, b, a)), _mm_shuffle_epi32(factors_, _MM_SHUFFLE(b, b, a, a)),
            _mm_shuffle_epi32(factors_, _MM_SHUFFLE(d, d, c, c))};
  }
  uint32_t Inside() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(colours_, 4))); }

 private:
  __m128i colours_, factors_;
};

// Over() of one row's colours on a row of n pixels, each pixel with its own source lane, so
// an opaque or clear source needs no test. Rows of five or more pixels go in groups of four;
// the last group, which may overlap the one before, is read before anything is written, so
// the pixels both hold get the same value from either.
class RowBlend {
 public:
  RowBlend(const RowColourSet& set, int n) : n_(n) {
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
      case 1: StorePixel(p, ApplyOverLow(first_, LoadPixel(p))); return;
      case 2: {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storel_epi64(q, ApplyOverLow(first_, _mm_loadl_epi64(q)));
        return;
      }
      case 3: {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        const __m128i out = ApplyOver(first_, _mm_unpacklo_epi64(_mm_loadl_epi64(q), LoadPixel(p + 2)));
        _mm_storel_epi64(q, out);
        StorePixel(p + 2, _mm_srli_si128(out, 8));
        return;
      }
      case 4: {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, ApplyOver(first_, _mm_loadu_si128(q)));
        return;
      }
      default: {
        __m128i* const end = reinterpret_cast<__m128i*>(p + n_ - 4);
        const __m128i last = ApplyOver(last_, _mm_loadu_si128(end));
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, ApplyOver(first_, _mm_loadu_si128(q)));
        for (int i = 4; i < n_ - 4; i += 4) {
          q = reinterpret_cast<__m128i*>(p + i);
          _mm_storeu_si128(q, ApplyOver(inside_, _mm_loadu_si128(q)));
        }
        _mm_storeu_si128(end, last);
        return;
      }
    }
  }

 private:
  int n_;
  OverSource first_{}, inside_{}, last_{};
};

// A solid colour over the pixels of `s`: the first and last row with their own coverage, the
// rows between in one set of colours.
void FillSolidSpan(PixelBuffer& buffer, const RectSpan& s, const float* colour) {
  const int n = s.ix1 - s.ix0;
  const size_t stride = static_cast<size_t>(buffer.width);
  const __m128 c = _mm_loadu_ps(colour);
  uint32_t* p = buffer.Row(s.iy0) + s.ix0;
  if (n <= 2 && s.iy1 - s.iy0 > 1) {
    // Columns of one or two pixels: the first and last row's pixels in one vector Over.
    uint32_t* const bottom = p + (s.iy1 - s.iy0 - 1) * stride;
    const __m128 half = _mm_set1_ps(0.5f);
    const auto scaled = [c, half](float cover) {
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(cover)), half));
    };
    if (n == 1) {
      const __m128i w = _mm_packs_epi32(scaled(s.coverL * s.coverT), scaled(s.coverL * s.coverB));
      const __m128i out = ApplyOverLow(PrepareOver(_mm_packus_epi16(w, w)), _mm_unpacklo_epi32(LoadPixel(p), LoadPixel(bottom)));
      StorePixel(p, out);
      StorePixel(bottom, _mm_srli_si128(out, 4));
    } else {
      const __m128i w = _mm_packus_epi16(_mm_packs_epi32(scaled(s.coverL * s.coverT), scaled(s.coverR * s.coverT)),
                                         _mm_packs_epi32(scaled(s.coverL * s.coverB), scaled(s.coverR * s.coverB)));
      __m128i* const a = reinterpret_cast<__m128i*>(p);
      __m128i* const b = reinterpret_cast<__m128i*>(bottom);
      const __m128i out = ApplyOver(PrepareOver(w), _mm_unpacklo_epi64(_mm_loadl_epi64(a), _mm_loadl_epi64(b)));
      _mm_storel_epi64(a, out);
      _mm_storel_epi64(b, _mm_srli_si128(out, 8));
    }
  } else {
    RowBlend(RowColourSet(RowColours(c, s.coverL * s.coverT, s.coverT, s.coverR * s.coverT)), n).Row(p);
    if (s.iy1 - s.iy0 == 1) return;
    RowBlend(RowColourSet(RowColours(c, s.coverL * s.coverB, s.coverB, s.coverR * s.coverB)), n)
        .Row(p + (s.iy1 - s.iy0 - 1) * stride);
  }
  const int rows = s.iy1 - s.iy0 - 2;
  if (rows <= 0) return;
  p += stride;
  const RowColourSet colours(RowColours(c, s.coverL, 1.0f, s.coverR));
  int j = 0;
  if (n == 1) {
    // Thin columns: one vector Over for four rows.
    const OverSource src = colours.Take<0, 0, 0, 0>();
    for (; j + 4 <= rows; j += 4, p += 4 * stride) {
      const __m128i d = _mm_unpacklo_epi64(_mm_unpacklo_epi32(LoadPixel(p), LoadPixel(p + stride)),
                                           _mm_unpacklo_epi32(LoadPixel(p + 2 * stride), LoadPixel(p + 3 * stride)));
      const __m128i out = ApplyOver(src, d);
      StorePixel(p, out);
      StorePixel(p + stride, _mm_srli_si128(out, 4));
      StorePixel(p + 2 * stride, _mm_srli_si128(out, 8));
      StorePixel(p + 3 * stride, _mm_srli_si128(out, 12));
    }
    for (; j < rows; ++j, p += stride) StorePixel(p, ApplyOverLow(src, LoadPixel(p)));
    return;
  }
  if (n == 2) {
    // Two rows of two pixels at once.
    const OverSource src = colours.Take<0, 2, 0, 2>();
    for (; j + 2 <= rows; j += 2, p += 2 * stride) {
      __m128i* a = reinterpret_cast<__m128i*>(p);
      __m128i* b = reinterpret_cast<__m128i*>(p + stride);
      const __m128i out = ApplyOver(src, _mm_unpacklo_epi64(_mm_loadl_epi64(a), _mm_loadl_epi64(b)));
      _mm_storel_epi64(a, out);
      _mm_storel_epi64(b, _mm_srli_si128(out, 8));
    }
    if (j < rows) {
      __m128i* a = reinterpret_cast<__m128i*>(p);
      _mm_storel_epi64(a, ApplyOverLow(src, _mm_loadl_epi64(a)));
    }
    return;
  }
  const uint32_t inside = colours.Inside();
  if ((inside >> 24) == 255u) {
    // An opaque inside is stored; only the edge pixels are blended.
    const OverSource edges = colours.Take<0, 2, 2, 2>();
    for (; j < rows; ++j, p += stride) {
      const __m128i out = ApplyOverLow(edges, _mm_unpacklo_epi32(LoadPixel(p), LoadPixel(p + n - 1)));
      StorePixel(p, out);
      StorePixel(p + n - 1, _mm_srli_si128(out, 4));
      FillSpan(p + 1, n - 2, inside);
    }
    return;
  }
  const RowBlend blend(colours, n);
  for (; j < rows; ++j, p += stride) blend.Row(p);
}
#endif

// A solid colour (premultiplied, 0..255 floats) when `solidColour` is set, else `paint`.
void FillRectWith(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& r, const Paint* paintOrNull,
                  const float* solidColour) {
  if (!(r.x1 > r.x0 && r.y1 > r.y0)) return;
  // Every pixel strictly inside the span of columns or rows is covered fully (its Overlap is
  // exactly 1): only the first and last keep a coverage of their own, even where the clip cut
  // the span.
  const RectSpan span = SpanOf(r, clip);
  const int ix0 = span.ix0, ix1 = span.ix1, iy0 = span.iy0, iy1 = span.iy1;
  if (ix0 >= ix1 || iy0 >= iy1) return;
  const float coverL = span.coverL, coverR = span.coverR, coverT = span.coverT, coverB = span.coverB;
  const bool solid = solidColour != nullptr || !paintOrNull->gradient;
  if (solid) {
    const float* c = solidColour != nullptr ? solidColour : paintOrNull->colours[0];
#if defined(__SSE2__)
    FillSolidSpan(buffer, span, c);
#else
    if (iy1 - iy0 == 1) {
      if (coverT > 0.0f) FillRow(buffer.Row(iy0), ix0, ix1, coverL, coverR, coverT, c);
      return;
    }
    if (coverT > 0.0f) FillRow(buffer.Row(iy0), ix0, ix1, coverL, coverR, coverT, c);
    if (coverB > 0.0f) FillRow(buffer.Row(iy1 - 1), ix0, ix1, coverL, coverR, coverB, c);
    PaintRows(buffer, iy0 + 1, iy1 - 1, ix0, ix1, ScaledFillColour(c, coverL), ScaledFillColour(c, coverR),
              ScaledFillColour(c, 1.0f));
#endif
    return;
  }
  const Paint& paint = *paintOrNull;
  const auto rowCover = [&](int j) { return j == iy0 ? coverT : j == iy1 - 1 ? coverB : 1.0f; };
  if (paint.Vertical()) {
    // Rows are the same along x: ColourAt of the first column, its x term worked out once.
    const float xTerm = (static_cast<float>(ix0) + 0.5f - paint.x1) * paint.dx;
    const auto along = [&](int j) {
      const float y = static_cast<float>(j) + 0.5f;
      return paint.invLength2 > 0.0f ? (xTerm + (y - paint.y1) * paint.dy) * paint.invLength2
                                     : (y >= paint.y1 ? 1.0f : 0.0f);
    };
    uint32_t* row = buffer.Row(iy0);
#if defined(__SSE2__)
    if (ix1 - ix0 > 2) {
      const TwoStops* twoStops = nullptr;
      const auto rows = [&](auto colourOf) {
        const int n = ix1 - ix0;
        const size_t stride = static_cast<size_t>(buffer.width);
        uint32_t* p = row + ix0;
        if (coverT > 0.0f) FillWideRow(p, n, colourOf(iy0), coverL, coverR, coverT);
        // Full rows: a coverage times 1 is itself, and so is the colour.
        const __m128 vl = _mm_set1_ps(coverL), vr = _mm_set1_ps(coverR);
        p += stride;
        if (twoStops != nullptr) {
          p = FillTwoStopRows(p, stride, iy0 + 1, iy1 - 1, n, vl, vr, *twoStops);
        } else {
          for (int j = iy0 + 1; j < iy1 - 1; ++j, p += stride) {
            const __m128 c = colourOf(j);
            FillWideRow(p, n, _mm_mul_ps(c, vl), _mm_mul_ps(c, vr), c);
          }
        }
        if (coverB > 0.0f) FillWideRow(p, n, colourOf(iy1 - 1), coverL, coverR, coverB);
      };
      if (paint.nStops == 2 && paint.invLength2 > 0.0f) {
        // Two stops, the bars' case: GradientColour with its stop search and per-stop work
        // done once.
        TwoStops g;
        g.c0 = _mm_loadu_ps(paint.colours[0]);
        g.c1 = _mm_loadu_ps(paint.colours[1]);
        g.d = _mm_sub_ps(g.c1, g.c0);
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
        if (paint.opaque && g.spans && std::isfinite(g.inv)) twoStops = &g;
        rows([&g](int j) { return g.At(j); });
      } else if (paint.dy > 0.0f && paint.invLength2 > 0.0f) {
        // Rows are painted downwards and t = (xTerm + (y - y1) * dy) * invLength2 never falls
        // as y grows (each operation keeps the order), so each row's stop search starts at
        // the last row's stop.
        int k = 0;
        rows([&](int j) { return GradientColour(paint, along(j), k); });
      } else {
        rows([&](int j) { return GradientColour(paint, along(j)); });
      }
      return;
    }
#endif
    for (int j = iy0; j < iy1; ++j, row += buffer.width) {
      const float cy = rowCover(j);
      if (cy <= 0.0f) continue;
      float c[4];
      GradientColour(paint, along(j), c);
      FillRow(row, ix0, ix1, coverL, coverR, cy, c);
    }
    return;
  }
  // A horizontal gradient: its y term is (y - y1) * 0, a zero of either sign (or not-a-number
  // for every row alike), so every row has the colours of the first; work them out once.
  constexpr int kMaxColumns = 64;
  float columnColour[kMaxColumns][4];
  float columnCover[kMaxColumns];
  const bool columnsKnown = paint.dy == 0.0f && paint.invLength2 > 0.0f && ix1 - ix0 <= kMaxColumns;
  if (columnsKnown) {
    for (int i = ix0; i < ix1; ++i) {
      paint.ColourAt(static_cast<float>(i) + 0.5f, static_cast<float>(iy0) + 0.5f, columnColour[i - ix0]);
      columnCover[i - ix0] = Overlap(r.x0, r.x1, i);
    }
  }
  for (int j = iy0; j < iy1; ++j) {
    const float cy = rowCover(j);
    if (cy <= 0.0f) continue;
    uint32_t* row = buffer.Row(j);
    if (columnsKnown) {
      for (int i = ix0; i < ix1; ++i) {
        const float cover = columnCover[i - ix0] * cy;
        if (cover <= 0.0f) continue;
        Blend(row[i], columnColour[i - ix0], cover);
      }
      continue;
    }
    for (int i = ix0; i < ix1; ++i) {
      const float cover = Overlap(r.x0, r.x1, i) * cy;
      if (cover <= 0.0f) continue;
      float c[4];
      paint.ColourAt(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, c);
      Blend(row[i], c, cover);
    }
  }
}

}  // namespace

namespace {

// Area of the convex polygon (xs, ys) inside the unit pixel square at (i, j).
double PolygonPixelArea(const double* xs, const double* ys, int n, int i, int j) {
  double ax[16], ay[16], bx[16], by[16];
  int count = n;
  for (int k = 0; k < n; ++k) {
    ax[k] = xs[k];
    ay[k] = ys[k];
  }
  // Clip against the four sides of the pixel, one half-plane at a time.
  for (int side = 0; side < 4 && count > 0; ++side) {
    int out = 0;
    auto inside = [&](double x, double y) {
      switch (side) {
        case 0: return x >= i;
        case 1: return x <= i + 1;
        case 2: return y >= j;
        default: return y <= j + 1;
      }
    };
    auto cross = [&](double x0, double y0, double x1, double y1, double& x, double& y) {
      double t;
      switch (side) {
        case 0: t = (i - x0) / (x1 - x0); break;
        case 1: t = (i + 1 - x0) / (x1 - x0); break;
        case 2: t = (j - y0) / (y1 - y0); break;
        default: t = (j + 1 - y0) / (y1 - y0); break;
      }
      x = x0 + (x1 - x0) * t;
      y = y0 + (y1 - y0) * t;
    };
    for (int k = 0; k < count; ++k) {
      const double x0 = ax[k], y0 = ay[k];
      const double x1 = ax[(k + 1) % count], y1 = ay[(k + 1) % count];
      const bool in0 = inside(x0, y0), in1 = inside(x1, y1);
      if (in0) {
        bx[out] = x0;
        by[out] = y0;
        ++out;
      }
      if (in0 != in1 && out < 15) {
        cross(x0, y0, x1, y1, bx[out], by[out]);
        ++out;
      }
    }
    count = out;
    for (int k = 0; k < count; ++k) {
      ax[k] = bx[k];
      ay[k] = by[k];
    }
  }
  double area = 0.0;
  for (int k = 0; k < count; ++k) {
    const int m = (k + 1) % count;
    area += ax[k] * ay[m] - ax[m] * ay[k];
  }
  return std::min(1.0, std::fabs(area) * 0.5);
}

}  // namespace

namespace {

// Premultiplied 0..255 floats of a colour; true when it is opaque.
#if defined(__SSE2__)
// (r, g, b) * a / 255 and a, from channels 0..255 as floats in the order r, g, b, a: the same
// operations lane by lane (255 * a / 255 is exactly a).
inline void PremultiplyLanes(__m128 rgba, float out[4]) {
  const __m128 a = _mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128 rgb255 = _mm_or_ps(_mm_and_ps(rgba, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                                  _mm_setr_ps(0.0f, 0.0f, 0.0f, 255.0f));
  _mm_storeu_ps(out, _mm_div_ps(_mm_mul_ps(rgb255, a), _mm_set1_ps(255.0f)));
}
#endif

// Premultiplied 0..255 floats of a colour; true when it is opaque.
bool Premultiplied(const IColor& color, float out[4]) {
#if defined(__SSE2__)
  // Limiting the converted value to 0..255 gives the converted limited integer.
  const __m128 v = _mm_cvtepi32_ps(_mm_setr_epi32(color.R, color.G, color.B, color.A));
  PremultiplyLanes(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)), out);
  return out[3] >= 255.0f;
#else
  const float a = static_cast<float>(std::clamp(color.A, 0, 255));
  out[0] = static_cast<float>(std::clamp(color.R, 0, 255)) * a / 255.0f;
  out[1] = static_cast<float>(std::clamp(color.G, 0, 255)) * a / 255.0f;
  out[2] = static_cast<float>(std::clamp(color.B, 0, 255)) * a / 255.0f;
  out[3] = a;
  return a >= 255.0f;
#endif
}

}  // namespace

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

void Paint::ColourAt(float x, float y, float out[4]) const {
  if (!gradient) {
    std::memcpy(out, colours[0], sizeof(float) * 4);
    return;
  }
  float t;
  if (invLength2 > 0.0f) {
    t = ((x - x1) * dx + (y - y1) * dy) * invLength2;
  } else {
    t = y >= y1 ? 1.0f : 0.0f;
  }
  GradientColour(*this, t, out);
}

void Clear(PixelBuffer& buffer, const PixelRect& clip) {
  for (int y = clip.y0; y < clip.y1; ++y) std::fill(buffer.Row(y) + clip.x0, buffer.Row(y) + clip.x1, 0u);
}

void FillRect(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const Paint& paint) {
  FillRectWith(buffer, clip, rect, &paint, nullptr);
}

void FillRectSolid(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect& rect, const float (&colour)[4]) {
#if defined(__SSE2__)
  // Most fills are solid and small: straight to their own path. x1 > x0 and y1 > y0 on the
  // rectangle as SpanOf loads it.
  const __m128 v = _mm_loadu_ps(&rect.x0);
  if ((_mm_movemask_ps(_mm_cmpgt_ps(_mm_movehl_ps(v, v), v)) & 3) != 3) return;
  const RectSpan span = SpanOf(rect, clip);
  if (span.ix0 < span.ix1 && span.iy0 < span.iy1) FillSolidSpan(buffer, span, colour);
#else
  FillRectWith(buffer, clip, rect, nullptr, colour);
#endif
}

void PremultipliedColour(uint32_t argb, float (&out)[4]) {
  // As Paint::FromColor does it, so both paths give the same pixels.
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(argb)), zero), zero);
  PremultiplyLanes(_mm_cvtepi32_ps(_mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2))), out);
#else
  const float a = static_cast<float>(argb >> 24);
  out[0] = static_cast<float>((argb >> 16) & 255u) * a / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 255u) * a / 255.0f;
  out[2] = static_cast<float>(argb & 255u) * a / 255.0f;
  out[3] = a;
#endif
}

void FillRects(PixelBuffer& buffer, const PixelRect& clip, const DeviceRect* rects, int nRects, bool evenOdd,
               const Paint& paint) {
  if (nRects <= 0) return;
  if (nRects == 1 && !evenOdd) {
    FillRect(buffer, clip, rects[0], paint);
    return;
  }
  DeviceRect box{1e30f, 1e30f, -1e30f, -1e30f};
  for (int k = 0; k < nRects; ++k) {
    const DeviceRect& r = rects[k];
    if (!(r.x1 > r.x0 && r.y1 > r.y0)) continue;
    box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
  }
  if (!(box.x1 > box.x0)) return;
  int ix0, ix1, iy0, iy1;
  PixelSpan(box.x0, box.x1, clip.x0, clip.x1, ix0, ix1);
  PixelSpan(box.y0, box.y1, clip.y0, clip.y1, iy0, iy1);
  constexpr int kMax = 32;
  const int n = std::min(nRects, kMax);
  for (int j = iy0; j < iy1; ++j) {
    uint32_t* row = buffer.Row(j);
    for (int i = ix0; i < ix1; ++i) {
      // Each rectangle's part of this pixel, in pixel-local coordinates.
      double bx0[kMax], by0[kMax], bx1[kMax], by1[kMax];
      int m = 0;
      bool full = false;
      for (int k = 0; k < n; ++k) {
        const DeviceRect& r = rects[k];
        if (!(r.x1 > r.x0 && r.y1 > r.y0)) continue;
        const double x0 = std::max<double>(r.x0, i), x1 = std::min<double>(r.x1, i + 1);
        const double y0 = std::max<double>(r.y0, j), y1 = std::min<double>(r.y1, j + 1);
        if (!(x1 > x0 && y1 > y0)) continue;
        bx0[m] = x0;
        bx1[m] = x1;
        by0[m] = y0;
        by1[m] = y1;
        if (x0 <= i && x1 >= i + 1 && y0 <= j && y1 >= j + 1) full = true;
        ++m;
      }
      if (m == 0) continue;
      double area = 0.0;
      if (full && !evenOdd) {
        area = 1.0;
      } else {
        // Sweep the x breakpoints; in each slab measure the y extent covered (or covered an odd number of times).
        double xs[2 * kMax];
        for (int k = 0; k < m; ++k) {
          xs[2 * k] = bx0[k];
          xs[2 * k + 1] = bx1[k];
        }
        std::sort(xs, xs + 2 * m);
        for (int s = 0; s + 1 < 2 * m; ++s) {
          const double xa = xs[s], xb = xs[s + 1];
          if (!(xb > xa)) continue;
          double ev[2 * kMax];
          int sign[2 * kMax];
          int ne = 0;
          for (int k = 0; k < m; ++k) {
            if (bx0[k] <= xa && bx1[k] >= xb) {
              ev[ne] = by0[k];
              sign[ne++] = 1;
              ev[ne] = by1[k];
              sign[ne++] = -1;
            }
          }
          // Insertion sort of the events by y.
          for (int a = 1; a < ne; ++a) {
            for (int b = a; b > 0 && ev[b] < ev[b - 1]; --b) {
              std::swap(ev[b], ev[b - 1]);
              std::swap(sign[b], sign[b - 1]);
            }
          }
          int depth = 0;
          double covered = 0.0;
          for (int e = 0; e < ne; ++e) {
            if (e > 0) {
              const bool in = evenOdd ? (depth & 1) != 0 : depth > 0;
              if (in) covered += ev[e] - ev[e - 1];
            }
            depth += sign[e];
          }
          area += covered * (xb - xa);
        }
      }
      const float cover = static_cast<float>(std::min(area, 1.0));
      if (cover <= 0.0f) continue;
      float c[4];
      paint.ColourAt(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, c);
      Blend(row[i], c, cover);
    }
  }
}

void FillQuad(PixelBuffer& buffer, const PixelRect& clip, const float (&xs)[4], const float (&ys)[4], const Paint& paint) {
  double px[4], py[4];
  float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) return;
    px[k] = xs[k];
    py[k] = ys[k];
    minX = std::min(minX, xs[k]);
    maxX = std::max(maxX, xs[k]);
    minY = std::min(minY, ys[k]);
    maxY = std::max(maxY, ys[k]);
  }
  // Edge equations, oriented so that the inside is positive.
  double area2 = 0.0;
  for (int k = 0; k < 4; ++k) area2 += px[k] * py[(k + 1) % 4] - px[(k + 1) % 4] * py[k];
  if (std::fabs(area2) < 1e-12) return;
  const double orient = area2 > 0 ? 1.0 : -1.0;
  double ea[4], eb[4], ec[4];
  for (int k = 0; k < 4; ++k) {
    const int m = (k + 1) % 4;
    ea[k] = -(py[m] - py[k]) * orient;
    eb[k] = (px[m] - px[k]) * orient;
    ec[k] = -(ea[k] * px[k] + eb[k] * py[k]);
  }
  int ix0, ix1, iy0, iy1;
  PixelSpan(minX, maxX, clip.x0, clip.x1, ix0, ix1);
  PixelSpan(minY, maxY, clip.y0, clip.y1, iy0, iy1);
  for (int j = iy0; j < iy1; ++j) {
    uint32_t* row = buffer.Row(j);
    for (int i = ix0; i < ix1; ++i) {
      bool allIn = true, outside = false;
      for (int k = 0; k < 4 && !outside; ++k) {
        int inCorners = 0;
        for (int corner = 0; corner < 4; ++corner) {
          const double cx = i + (corner & 1), cy = j + (corner >> 1);
          if (ea[k] * cx + eb[k] * cy + ec[k] >= 0) ++inCorners;
        }
        if (inCorners != 4) allIn = false;
        if (inCorners == 0) outside = true;
      }
      if (outside) continue;
      const float cover = allIn ? 1.0f : static_cast<float>(PolygonPixelArea(px, py, 4, i, j));
      if (cover <= 0.0f) continue;
      float c[4];
      paint.ColourAt(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f, c);
      Blend(row[i], c, cover);
    }
  }
}

namespace {

#if defined(__SSE2__)
// Rows of n pixels (4 < n <= 4 * (kMoves + 1), or n == 4 for none) copied in kMoves vector
// moves and one for the last four pixels, which may overlap the one before; it writes the
// same pixels. The count is fixed for the whole image, so the rows need no dispatch.
template <int kMoves>
void CopyRows(uint32_t* dst, const uint32_t* src, size_t dstStride, size_t srcStride, int rows, int n) {
  const auto move = [](uint32_t* to, const uint32_t* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  };
  for (; rows > 0; --rows, src += srcStride, dst += dstStride) {
    for (int k = 0; k < kMoves; ++k) move(dst + 4 * k, src + 4 * k);
    move(dst + n - 4, src + n - 4);
  }
}
#endif

}  // namespace

void BlitImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, int x, int y) {
  const int x0 = std::max(clip.x0, x), x1 = std::min(clip.x1, x + image.width);
  const int y0 = std::max(clip.y0, y), y1 = std::min(clip.y1, y + image.height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t srcStride = static_cast<size_t>(image.width), dstStride = static_cast<size_t>(buffer.width);
  const uint32_t* src = image.pixels.data() + static_cast<size_t>(y0 - y) * srcStride + (x0 - x);
  uint32_t* dst = buffer.Row(y0) + x0;
  const int n = x1 - x0;
  if (image.opaque) {
#if defined(__SSE2__)
    // Changed parts are mostly narrow: a few vector moves cost less than a call.
    if (n >= 4 && n <= 64) {
      const int rows = y1 - y0;
      switch ((n - 1) / 4) {
        case 0: CopyRows<0>(dst, src, dstStride, srcStride, rows, n); return;
        case 1: CopyRows<1>(dst, src, dstStride, srcStride, rows, n); return;
        case 2: CopyRows<2>(dst, src, dstStride, srcStride, rows, n); return;
        case 3: CopyRows<3>(dst, src, dstStride, srcStride, rows, n); return;
        case 4: CopyRows<4>(dst, src, dstStride, srcStride, rows, n); return;
        case 5: CopyRows<5>(dst, src, dstStride, srcStride, rows, n); return;
        case 6: CopyRows<6>(dst, src, dstStride, srcStride, rows, n); return;
        case 7: CopyRows<7>(dst, src, dstStride, srcStride, rows, n); return;
        case 8: CopyRows<8>(dst, src, dstStride, srcStride, rows, n); return;
        case 9: CopyRows<9>(dst, src, dstStride, srcStride, rows, n); return;
        case 10: CopyRows<10>(dst, src, dstStride, srcStride, rows, n); return;
        case 11: CopyRows<11>(dst, src, dstStride, srcStride, rows, n); return;
        case 12: CopyRows<12>(dst, src, dstStride, srcStride, rows, n); return;
        case 13: CopyRows<13>(dst, src, dstStride, srcStride, rows, n); return;
        case 14: CopyRows<14>(dst, src, dstStride, srcStride, rows, n); return;
        default: CopyRows<15>(dst, src, dstStride, srcStride, rows, n); return;
      }
    }
#endif
    for (int j = y0; j < y1; ++j, src += srcStride, dst += dstStride) std::memcpy(dst, src, sizeof(uint32_t) * n);
    return;
  }
  for (int j = y0; j < y1; ++j, src += srcStride, dst += dstStride) {
    int i = 0;
    // Overlays are mostly clear: skip clear runs two pixels at a time.
    for (; i + 1 < n; i += 2) {
      uint64_t pair;
      std::memcpy(&pair, src + i, sizeof(pair));
      if (pair == 0) continue;
      BlendPixel(dst[i], src[i]);
      BlendPixel(dst[i + 1], src[i + 1]);
    }
    for (; i < n; ++i) BlendPixel(dst[i], src[i]);
  }
}

std::shared_ptr<RasterImage> Composite(const RasterImage& base, const RasterImage& over, uint64_t id) {
  auto out = std::make_shared<RasterImage>(base);
  out->id = id;
  if (over.width != base.width || over.height != base.height) return out;
  for (size_t i = 0; i < out->pixels.size(); ++i) BlendPixel(out->pixels[i], over.pixels[i]);
  out->opaque = base.opaque;
  return out;
}

void DrawImage(PixelBuffer& buffer, const PixelRect& clip, const RasterImage& image, const DeviceRect& dest,
               ImageScratch& scratch) {
  if (image.width <= 0 || image.height <= 0 || !(dest.x1 > dest.x0 && dest.y1 > dest.y0)) return;
  int ix0, ix1, iy0, iy1;
  PixelSpan(dest.x0, dest.x1, clip.x0, clip.x1, ix0, ix1);
  PixelSpan(dest.y0, dest.y1, clip.y0, clip.y1, iy0, iy1);
  if (ix0 >= ix1 || iy0 >= iy1) return;
  scratch.columnTaps.clear();
  scratch.columnStart.clear();
  scratch.columnCover.clear();
  for (int i = ix0; i < ix1; ++i) {
    scratch.columnStart.push_back(static_cast<int>(scratch.columnTaps.size()));
    scratch.columnCover.push_back(static_cast<float>(AxisTaps(image.width, dest.x0, dest.x1, i, scratch.taps)));
    scratch.columnTaps.insert(scratch.columnTaps.end(), scratch.taps.begin(), scratch.taps.end());
  }
  scratch.columnStart.push_back(static_cast<int>(scratch.columnTaps.size()));
  for (int j = iy0; j < iy1; ++j) {
    const float cy = static_cast<float>(AxisTaps(image.height, dest.y0, dest.y1, j, scratch.taps));
    if (cy <= 0.0f) continue;
    uint32_t* row = buffer.Row(j);
    for (int i = ix0; i < ix1; ++i) {
      const int col = i - ix0;
      const float cover = scratch.columnCover[col] * cy;
      if (cover <= 0.0f) continue;
      float acc[4] = {0, 0, 0, 0};
      for (const ResampleTap& ty : scratch.taps) {
        const uint32_t* line = image.pixels.data() + static_cast<size_t>(ty.index) * image.width;
        float inner[4] = {0, 0, 0, 0};
        for (int t = scratch.columnStart[col]; t < scratch.columnStart[col + 1]; ++t) {
          const ResampleTap& tx = scratch.columnTaps[t];
          const uint32_t p = line[tx.index];
          for (int c = 0; c < 4; ++c) inner[c] += tx.weight * static_cast<float>((p >> (8 * c)) & 255u);
        }
        for (int c = 0; c < 4; ++c) acc[c] += ty.weight * inner[c];
      }
      Blend(row[i], acc, cover);
    }
  }
}

}  // namespace kelvane::raster
