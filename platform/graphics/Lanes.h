#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// The rasteriser's only vector code: four floats (one colour, or one value for four pixels),
// four packed pixels and two doubles, over SSE2 or in plain C++ with the same results bit for bit. The
// plain twin is built where SSE2 is missing or when KELVANE_SCALAR_LANES is defined; the
// tests run both.
#if defined(__SSE2__) && !defined(KELVANE_SCALAR_LANES)
#define KELVANE_SSE2_LANES 1
#include <emmintrin.h>
#endif

namespace kelvane::raster::lanes {

// Source-over of one premultiplied pixel on another, in plain integers: per channel
// dst * (255 - alpha) / 255 rounded, two channels at a time, plus the source.
inline uint32_t Div255Pair(uint32_t x) {
  const uint32_t t = x + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}
inline uint32_t OverPixel(uint32_t src, uint32_t inv, uint32_t dst) {
  return src + (Div255Pair((dst & 0x00FF00FFu) * inv) | Div255Pair(((dst >> 8) & 0x00FF00FFu) * inv) << 8);
}

#if defined(KELVANE_SSE2_LANES)

struct F4 {
  __m128 v;
  static F4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
  static F4 Splat(float x) { return {_mm_set1_ps(x)}; }
  static F4 Set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
  // Every lane set to lane k.
  template <int k>
  F4 Broadcast() const {
    return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k))};
  }
  template <int a, int b, int c, int d>
  F4 Shuffle() const {
    return {_mm_shuffle_ps(v, v, _MM_SHUFFLE(d, c, b, a))};
  }
  friend F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
  // a < b ? a : b and a > b ? a : b, lane by lane (b where either is not a number).
  friend F4 Min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
  friend F4 Max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
  // lo < x < hi in every lane.
  friend bool AllBetween(F4 x, F4 lo, F4 hi) {
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(x.v, lo.v), _mm_cmplt_ps(x.v, hi.v))) == 15;
  }
};

// Two doubles: an edge's two quotients in one division.
struct D2 {
  __m128d v;
  static D2 Set(double a, double b) { return {_mm_setr_pd(a, b)}; }
  friend D2 operator/(D2 a, D2 b) { return {_mm_div_pd(a.v, b.v)}; }
  template <int k>
  double Lane() const {
    return _mm_cvtsd_f64(k == 0 ? v : _mm_unpackhi_pd(v, v));
  }
};

struct I4 {
  __m128i v;
  static I4 Load(const int* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  static I4 Set(int a, int b, int c, int d) { return {_mm_setr_epi32(a, b, c, d)}; }
  // The four bytes of x, lowest first.
  static I4 Bytes(uint32_t x) {
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), zero), zero)};
  }
  void Store(int* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  template <int a, int b, int c, int d>
  I4 Shuffle() const {
    return {_mm_shuffle_epi32(v, _MM_SHUFFLE(d, c, b, a))};
  }
  friend I4 operator+(I4 a, I4 b) { return {_mm_add_epi32(a.v, b.v)}; }
  friend I4 operator-(I4 a, I4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
  friend I4 Min(I4 a, I4 b) {
    const __m128i greater = _mm_cmpgt_epi32(a.v, b.v);
    return {_mm_or_si128(_mm_and_si128(greater, b.v), _mm_andnot_si128(greater, a.v))};
  }
  friend I4 Max(I4 a, I4 b) {
    const __m128i less = _mm_cmpgt_epi32(b.v, a.v);
    return {_mm_or_si128(_mm_and_si128(less, b.v), _mm_andnot_si128(less, a.v))};
  }
  // -1 where a > b, else 0.
  friend I4 Greater(I4 a, I4 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
  friend I4 operator|(I4 a, I4 b) { return {_mm_or_si128(a.v, b.v)}; }
  F4 ToFloat() const { return {_mm_cvtepi32_ps(v)}; }
  // x rounded towards zero; not-a-number and values beyond the int range give INT32_MIN.
  static I4 Truncate(F4 x) { return {_mm_cvttps_epi32(x.v)}; }
  // floor and ceil of values well inside the int range.
  static I4 Floor(F4 x) {
    const __m128i t = _mm_cvttps_epi32(x.v);
    return {_mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x.v)))};
  }
  static I4 Ceil(F4 x) {
    const __m128i t = _mm_cvttps_epi32(x.v);
    return {_mm_sub_epi32(t, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(t), x.v)))};
  }
  // Lanes a0, a1, b0, b1.
  friend I4 Lows(I4 a, I4 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
};

// min(1, hi - lo) where hi > lo and `keep` is nonzero, else 0, lane by lane.
inline F4 CoverWhere(F4 lo, F4 hi, I4 keep) {
  const __m128 d = _mm_min_ps(_mm_set1_ps(1.0f), _mm_sub_ps(hi.v, lo.v));
  const __m128 in =
      _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keep.v, _mm_setzero_si128())), _mm_cmpgt_ps(hi.v, lo.v));
  return {_mm_and_ps(d, in)};
}

// Four packed pixels (red in the lowest byte), one in each 32-bit lane.
struct P4 {
  __m128i v;
  static P4 Load(const uint32_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  static P4 Load2(const uint32_t* p) { return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))}; }
  static P4 Load1(const uint32_t* p) { return {_mm_cvtsi32_si128(static_cast<int>(*p))}; }
  static P4 Splat(uint32_t x) { return {_mm_set1_epi32(static_cast<int>(x))}; }
  static P4 Set(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {_mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d))};
  }
  // Lanes a, b, then zeros.
  static P4 Pair(uint32_t a, uint32_t b) {
    return {_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))};
  }
  void Store(uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  void Store2(uint32_t* p) const { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
  template <int k>
  uint32_t Lane() const {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(k == 0 ? v : _mm_srli_si128(v, 4 * k)));
  }
  template <int a, int b, int c, int d>
  P4 Shuffle() const {
    return {_mm_shuffle_epi32(v, _MM_SHUFFLE(d, c, b, a))};
  }
  // Lanes a0, a1, b0, b1.
  friend P4 Lows(P4 a, P4 b) { return {_mm_unpacklo_epi64(a.v, b.v)}; }
  // A colour (premultiplied channels r, g, b, a in 0..255) + 0.5, truncated and limited to
  // 0..255, packed.
  static uint32_t RoundOne(F4 c) {
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(c.v, _mm_set1_ps(0.5f)));
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
  }
  // RoundOne of colour k into lane k.
  static P4 Round(F4 a, F4 b, F4 c, F4 d) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i ab =
        _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(a.v, half)), _mm_cvttps_epi32(_mm_add_ps(b.v, half)));
    const __m128i cd =
        _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(c.v, half)), _mm_cvttps_epi32(_mm_add_ps(d.v, half)));
    return {_mm_packus_epi16(ab, cd)};
  }
};

// x / 255 rounded for 16-bit lanes up to 255 * 255: with t = x + 128, (t + (t >> 8)) >> 8 is
// t * 257 >> 16 for every t below 65536.
inline __m128i Div255(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(0x80)), _mm_set1_epi16(0x0101));
}

// Source-over of four premultiplied source pixels, one per lane, prepared once for many
// destinations: dst * (255 - alpha) / 255 rounded per channel, plus the source (a 32-bit add).
// An opaque source gives itself and a clear one the destination, without a branch.
class Over4 {
 public:
  Over4() = default;
  explicit Over4(P4 src) : src_(src.v) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(255);
    const __m128i lo = _mm_unpacklo_epi8(src.v, zero), hi = _mm_unpackhi_epi8(src.v, zero);
    invLo_ = _mm_xor_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF), ones);
    invHi_ = _mm_xor_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF), ones);
  }
  // The same factors with another source of the same alphas.
  Over4 WithSource(P4 src) const {
    Over4 o = *this;
    o.src_ = src.v;
    return o;
  }
  P4 Apply(P4 dst) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(dst.v, zero), invLo_));
    const __m128i hi = Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(dst.v, zero), invHi_));
    return {_mm_add_epi32(_mm_packus_epi16(lo, hi), src_)};
  }
  // The two low lanes only (the others undefined), at half the cost.
  P4 ApplyLow(P4 dst) const {
    const __m128i x = Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(dst.v, _mm_setzero_si128()), invLo_));
    return {_mm_add_epi32(_mm_packus_epi16(x, x), src_)};
  }

 private:
  friend class OverSet;
  __m128i src_{}, invLo_{}, invHi_{};
};

// Four source pixels from which any four lanes make an Over4 in three shuffles.
class OverSet {
 public:
  explicit OverSet(P4 colours) : colours_(colours.v) {
    const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(colours.v, 24));
    const __m128i w = _mm_packs_epi32(inv, inv);
    factors_ = _mm_unpacklo_epi16(w, w);
  }
  template <int a, int b, int c, int d>
  Over4 Take() const {
    Over4 o;
    o.src_ = _mm_shuffle_epi32(colours_, _MM_SHUFFLE(d, c, b, a));
    o.invLo_ = _mm_shuffle_epi32(factors_, _MM_SHUFFLE(b, b, a, a));
    o.invHi_ = _mm_shuffle_epi32(factors_, _MM_SHUFFLE(d, d, c, c));
    return o;
  }
  template <int k>
  uint32_t Colour() const {
    return P4{colours_}.Lane<k>();
  }

 private:
  __m128i colours_, factors_;
};

#else  // plain lanes

// Four values of T, with the vector lanes' operations one lane at a time; Self is the lane
// type built on it. Integer lanes wrap as the vector ones do.
template <typename T, typename Self>
struct Plain4 {
  T v[4];
  static Self Set(T a, T b, T c, T d) {
    Self r;
    r.v[0] = a;
    r.v[1] = b;
    r.v[2] = c;
    r.v[3] = d;
    return r;
  }
  static Self Load(const T* p) { return Set(p[0], p[1], p[2], p[3]); }
  static Self Splat(T x) { return Set(x, x, x, x); }
  void Store(T* p) const { std::memcpy(p, v, sizeof(v)); }
  template <int a, int b, int c, int d>
  Self Shuffle() const {
    return Set(v[a], v[b], v[c], v[d]);
  }
  template <int k>
  Self Broadcast() const {
    return Splat(v[k]);
  }
  template <int k>
  T Lane() const {
    return v[k];
  }
  template <typename Op>
  static Self Map(const Plain4& a, const Plain4& b, Op op) {
    return Set(op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3]));
  }
  static T Add(T x, T y) {
    if constexpr (std::is_floating_point_v<T>) {
      return x + y;
    } else {
      return static_cast<T>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    }
  }
  static T Sub(T x, T y) {
    if constexpr (std::is_floating_point_v<T>) {
      return x - y;
    } else {
      return static_cast<T>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    }
  }
  friend Self operator+(const Self& a, const Self& b) { return Map(a, b, Add); }
  friend Self operator-(const Self& a, const Self& b) { return Map(a, b, Sub); }
  friend Self operator*(const Self& a, const Self& b) {
    return Map(a, b, [](T x, T y) { return x * y; });
  }
  friend Self operator/(const Self& a, const Self& b) {
    return Map(a, b, [](T x, T y) { return x / y; });
  }
  friend Self Min(const Self& a, const Self& b) {
    return Map(a, b, [](T x, T y) { return x < y ? x : y; });
  }
  friend Self Max(const Self& a, const Self& b) {
    return Map(a, b, [](T x, T y) { return x > y ? x : y; });
  }
  friend Self Lows(const Self& a, const Self& b) { return Set(a.v[0], a.v[1], b.v[0], b.v[1]); }
};

struct F4 : Plain4<float, F4> {
  friend bool AllBetween(F4 x, F4 lo, F4 hi) {
    for (int k = 0; k < 4; ++k) {
      if (!(x.v[k] > lo.v[k] && x.v[k] < hi.v[k])) return false;
    }
    return true;
  }
};

struct D2 {
  double v[2];
  static D2 Set(double a, double b) { return {{a, b}}; }
  friend D2 operator/(D2 a, D2 b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
  template <int k>
  double Lane() const {
    return v[k];
  }
};

// The vector conversion's result: rounded towards zero, INT32_MIN when out of range.
inline int TruncateOne(float x) { return x >= -2147483648.0f && x < 2147483648.0f ? static_cast<int>(x) : INT32_MIN; }

struct I4 : Plain4<int, I4> {
  static I4 Bytes(uint32_t x) {
    return Set(static_cast<int>(x & 255u), static_cast<int>((x >> 8) & 255u), static_cast<int>((x >> 16) & 255u),
               static_cast<int>(x >> 24));
  }
  friend I4 Greater(I4 a, I4 b) {
    return Map(a, b, [](int x, int y) { return x > y ? -1 : 0; });
  }
  friend I4 operator|(I4 a, I4 b) {
    return Map(a, b, [](int x, int y) { return x | y; });
  }
  F4 ToFloat() const {
    return F4::Set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                   static_cast<float>(v[3]));
  }
  static I4 Truncate(F4 x) {
    return Set(TruncateOne(x.v[0]), TruncateOne(x.v[1]), TruncateOne(x.v[2]), TruncateOne(x.v[3]));
  }
  // The truncation less one where it rounded up, or plus one where it rounded down.
  static I4 Floor(F4 x) { return Truncate(x) - Rounded(x, 1); }
  static I4 Ceil(F4 x) { return Truncate(x) + Rounded(x, -1); }

 private:
  static I4 Rounded(F4 x, int up) {
    const F4 t = Truncate(x).ToFloat();
    I4 r;
    for (int k = 0; k < 4; ++k) r.v[k] = (up > 0 ? t.v[k] > x.v[k] : t.v[k] < x.v[k]) ? 1 : 0;
    return r;
  }
};

inline F4 CoverWhere(F4 lo, F4 hi, I4 keep) {
  F4 r;
  for (int k = 0; k < 4; ++k) {
    const float d = hi.v[k] - lo.v[k];
    r.v[k] = keep.v[k] != 0 && hi.v[k] > lo.v[k] ? (1.0f < d ? 1.0f : d) : 0.0f;
  }
  return r;
}

struct P4 : Plain4<uint32_t, P4> {
  static P4 Load2(const uint32_t* p) { return Set(p[0], p[1], 0u, 0u); }
  static P4 Load1(const uint32_t* p) { return Set(p[0], 0u, 0u, 0u); }
  static P4 Pair(uint32_t a, uint32_t b) { return Set(a, b, 0u, 0u); }
  void Store2(uint32_t* p) const { std::memcpy(p, v, 2 * sizeof(uint32_t)); }
  static uint32_t RoundOne(F4 c) {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      const int t = TruncateOne(c.v[k] + 0.5f);
      out |= static_cast<uint32_t>(t < 0 ? 0 : t > 255 ? 255 : t) << (8 * k);
    }
    return out;
  }
  static P4 Round(F4 a, F4 b, F4 c, F4 d) { return Set(RoundOne(a), RoundOne(b), RoundOne(c), RoundOne(d)); }
};

class Over4 {
 public:
  Over4() = default;
  explicit Over4(P4 src) : src_(src) {
    for (int k = 0; k < 4; ++k) inv_[k] = 255u - (src.v[k] >> 24);
  }
  Over4 WithSource(P4 src) const {
    Over4 o = *this;
    o.src_ = src;
    return o;
  }
  P4 Apply(P4 dst) const { return P4::Set(One(0, dst), One(1, dst), One(2, dst), One(3, dst)); }
  P4 ApplyLow(P4 dst) const { return P4::Set(One(0, dst), One(1, dst), 0u, 0u); }

 private:
  uint32_t One(int k, P4 dst) const { return OverPixel(src_.v[k], inv_[k], dst.v[k]); }
  P4 src_{};
  uint32_t inv_[4] = {};
};

class OverSet {
 public:
  explicit OverSet(P4 colours) : colours_(colours) {}
  template <int a, int b, int c, int d>
  Over4 Take() const {
    return Over4(colours_.Shuffle<a, b, c, d>());
  }
  template <int k>
  uint32_t Colour() const {
    return colours_.v[k];
  }

 private:
  P4 colours_;
};

#endif

}  // namespace kelvane::raster::lanes
