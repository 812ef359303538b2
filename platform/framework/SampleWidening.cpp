#include "platform/framework/SampleWidening.h"

#include <array>

#if defined(__SSE2__) && !defined(KELVANE_SCALAR_LANES)
#define KELVANE_WIDEN_SSE2 1
#include <emmintrin.h>
#if defined(__GNUC__)
// The 256-bit form is compiled for AVX on its own and only called after the check.
#define KELVANE_WIDEN_AVX 1
#include <immintrin.h>
#endif
#endif

namespace kelvane {
namespace {

void WidenPlain(const float* src, double* wide, int n) {
  for (int i = 0; i < n; ++i) wide[i] = static_cast<double>(src[i]);
}

#if KELVANE_WIDEN_SSE2
void WidenSse2(const float* src, double* wide, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(src + i);
    _mm_storeu_pd(wide + i, _mm_cvtps_pd(v));
    _mm_storeu_pd(wide + i + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  WidenPlain(src + i, wide + i, n - i);
}
#endif

#if KELVANE_WIDEN_AVX
// The widening is bound by stores, and one 32-byte store does the work of two.
__attribute__((target("avx"))) void WidenAvx(const float* src, double* wide, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(wide + i, _mm256_cvtps_pd(_mm_loadu_ps(src + i)));
  for (; i < n; ++i) wide[i] = static_cast<double>(src[i]);
}

bool ProcessorHasAvx() {
  // Also checks that the system saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}
#endif

}  // namespace

std::span<const Widening> AvailableWidenings() {
#if KELVANE_WIDEN_AVX
  static constexpr std::array kWithAvx{Widening::kPlain, Widening::kSse2, Widening::kAvx};
  // Worked out on the first call, which the plug-in makes on the main thread.
  static const bool hasAvx = ProcessorHasAvx();
  return hasAvx ? std::span<const Widening>(kWithAvx) : std::span<const Widening>(kWithAvx).first(2);
#elif KELVANE_WIDEN_SSE2
  static constexpr std::array kForms{Widening::kPlain, Widening::kSse2};
  return kForms;
#else
  static constexpr std::array kForms{Widening::kPlain};
  return kForms;
#endif
}

// A form this build lacks widens plainly.
void Widen([[maybe_unused]] Widening form, const float* src, double* wide, int n) {
#if KELVANE_WIDEN_AVX
  if (form == Widening::kAvx) return WidenAvx(src, wide, n);
#endif
#if KELVANE_WIDEN_SSE2
  if (form == Widening::kSse2) return WidenSse2(src, wide, n);
#endif
  WidenPlain(src, wide, n);
}

}  // namespace kelvane
