#pragma once

// Header-only and free of VST3 types: the framework's process wrapper and the
// measuring engine both use it.

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define KELVANE_HAS_MXCSR 1
#endif

namespace kelvane {

// Sets flush-to-zero and denormals-are-zero for the scope, and restores the
// caller's floating-point mode on exit, so a host's own settings survive.
class ScopedFlushDenormals {
 public:
#if KELVANE_HAS_MXCSR
  // Writing the control register stalls the pipeline, so a guard inside another
  // (the engine's inside the process wrapper's) leaves it alone.
  ScopedFlushDenormals() : saved_(_mm_getcsr()) {
    if ((saved_ & (kFtz | kDaz)) != (kFtz | kDaz)) _mm_setcsr(saved_ | kFtz | kDaz);
  }
  ~ScopedFlushDenormals() {
    if ((saved_ & (kFtz | kDaz)) != (kFtz | kDaz)) _mm_setcsr(saved_);
  }
#else
  ScopedFlushDenormals() = default;
#endif
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
#if KELVANE_HAS_MXCSR
  static constexpr unsigned kFtz = 0x8000;  // flush results to zero
  static constexpr unsigned kDaz = 0x0040;  // treat subnormal inputs as zero
  unsigned saved_;
#endif
};

}  // namespace kelvane
