#pragma once

// Two doubles, left and right, worked on together: one SSE2 register where the
// target has it, two plain doubles otherwise (KELVANE_SCALAR_LANES forces those).
// Each operation gives exactly the instruction's result in both forms, so the
// engine measures bit for bit the same whichever is built.

#include <cmath>

#if !defined(KELVANE_SCALAR_LANES) && (defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__))
#include <emmintrin.h>
#define KELVANE_SSE2_LANES 1
#endif

namespace kelvane {

#if KELVANE_SSE2_LANES

// Per lane all ones (true) or all zeros (false).
class LaneMask {
 public:
  explicit LaneMask(__m128d bits) : bits_(bits) {}
  static LaneMask None() { return LaneMask(_mm_setzero_pd()); }
  friend LaneMask operator|(LaneMask a, LaneMask b) { return LaneMask(_mm_or_pd(a.bits_, b.bits_)); }
  // b and not a.
  friend LaneMask AndNot(LaneMask a, LaneMask b) { return LaneMask(_mm_andnot_pd(a.bits_, b.bits_)); }
  bool Any() const { return _mm_movemask_pd(bits_) != 0; }
  // Bit 0 for the left lane, bit 1 for the right.
  int Lanes() const { return _mm_movemask_pd(bits_); }
  __m128d bits_;
};

class LanePair {
 public:
  LanePair() : v_(_mm_setzero_pd()) {}
  explicit LanePair(__m128d v) : v_(v) {}
  LanePair(double left, double right) : v_(_mm_set_pd(right, left)) {}
  static LanePair Both(double x) { return LanePair(_mm_set1_pd(x)); }
  static LanePair Load(const double* left, const double* right) {
    return LanePair(_mm_loadh_pd(_mm_load_sd(left), right));
  }

  double Left() const { return _mm_cvtsd_f64(v_); }
  double Right() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v_, v_)); }

  friend LanePair operator+(LanePair a, LanePair b) { return LanePair(_mm_add_pd(a.v_, b.v_)); }
  friend LanePair operator*(LanePair a, LanePair b) { return LanePair(_mm_mul_pd(a.v_, b.v_)); }
  // a > b ? a : b, so an equal b (or a NaN anywhere) gives b. Under denormals-are-zero
  // this form gives a subnormal b as zero and the scalar twin as it is: the engine
  // never keeps a subnormal b from it.
  friend LanePair Max(LanePair a, LanePair b) { return LanePair(_mm_max_pd(a.v_, b.v_)); }
  friend LanePair Sqrt(LanePair a) { return LanePair(_mm_sqrt_pd(a.v_)); }
  friend LanePair Abs(LanePair a) {
    return LanePair(_mm_and_pd(a.v_, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF))));
  }
  // The lanes exchanged: right, left.
  friend LanePair Swapped(LanePair a) { return LanePair(_mm_shuffle_pd(a.v_, a.v_, 1)); }

  friend LaneMask operator>=(LanePair a, LanePair b) { return LaneMask(_mm_cmpge_pd(a.v_, b.v_)); }
  friend LaneMask operator>(LanePair a, LanePair b) { return LaneMask(_mm_cmpgt_pd(a.v_, b.v_)); }
  // Not a <= b: true for NaN.
  friend LaneMask NotAtMost(LanePair a, LanePair b) { return LaneMask(_mm_cmpnle_pd(a.v_, b.v_)); }

  // m ? a : b, bit for bit.
  friend LanePair Select(LaneMask m, LanePair a, LanePair b) {
    return LanePair(_mm_or_pd(_mm_and_pd(m.bits_, a.v_), _mm_andnot_pd(m.bits_, b.v_)));
  }
  // m ? a : +0.
  friend LanePair Keep(LaneMask m, LanePair a) { return LanePair(_mm_and_pd(m.bits_, a.v_)); }
  // m ? +0 : a.
  friend LanePair Drop(LaneMask m, LanePair a) { return LanePair(_mm_andnot_pd(m.bits_, a.v_)); }

 private:
  __m128d v_;
};

#else

class LaneMask {
 public:
  LaneMask(bool left, bool right) : l_(left), r_(right) {}
  static LaneMask None() { return {false, false}; }
  friend LaneMask operator|(LaneMask a, LaneMask b) { return {a.l_ || b.l_, a.r_ || b.r_}; }
  friend LaneMask AndNot(LaneMask a, LaneMask b) { return {!a.l_ && b.l_, !a.r_ && b.r_}; }
  bool Any() const { return l_ || r_; }
  int Lanes() const { return (l_ ? 1 : 0) | (r_ ? 2 : 0); }
  bool l_, r_;
};

class LanePair {
 public:
  LanePair() = default;
  LanePair(double left, double right) : l_(left), r_(right) {}
  static LanePair Both(double x) { return {x, x}; }
  static LanePair Load(const double* left, const double* right) { return {*left, *right}; }

  double Left() const { return l_; }
  double Right() const { return r_; }

  friend LanePair operator+(LanePair a, LanePair b) { return {a.l_ + b.l_, a.r_ + b.r_}; }
  friend LanePair operator*(LanePair a, LanePair b) { return {a.l_ * b.l_, a.r_ * b.r_}; }
  friend LanePair Max(LanePair a, LanePair b) { return {a.l_ > b.l_ ? a.l_ : b.l_, a.r_ > b.r_ ? a.r_ : b.r_}; }
  friend LanePair Sqrt(LanePair a) { return {std::sqrt(a.l_), std::sqrt(a.r_)}; }
  friend LanePair Abs(LanePair a) { return {std::fabs(a.l_), std::fabs(a.r_)}; }
  friend LanePair Swapped(LanePair a) { return {a.r_, a.l_}; }

  friend LaneMask operator>=(LanePair a, LanePair b) { return {a.l_ >= b.l_, a.r_ >= b.r_}; }
  friend LaneMask operator>(LanePair a, LanePair b) { return {a.l_ > b.l_, a.r_ > b.r_}; }
  friend LaneMask NotAtMost(LanePair a, LanePair b) { return {!(a.l_ <= b.l_), !(a.r_ <= b.r_)}; }

  friend LanePair Select(LaneMask m, LanePair a, LanePair b) { return {m.l_ ? a.l_ : b.l_, m.r_ ? a.r_ : b.r_}; }
  friend LanePair Keep(LaneMask m, LanePair a) { return {m.l_ ? a.l_ : 0.0, m.r_ ? a.r_ : 0.0}; }
  friend LanePair Drop(LaneMask m, LanePair a) { return {m.l_ ? 0.0 : a.l_, m.r_ ? 0.0 : a.r_}; }

 private:
  double l_ = 0.0, r_ = 0.0;
};

#endif

}  // namespace kelvane
