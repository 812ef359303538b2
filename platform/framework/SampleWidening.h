#pragma once

#include <span>

namespace kelvane {

// 32-bit host samples to the 64-bit ones the block callback reads. Every form gives
// static_cast<double> of each sample, which is exact; callers run it outside any
// denormals-are-zero mode, or subnormal samples would widen to zero.
enum class Widening { kPlain, kSse2, kAvx };

// The forms this build and this processor can run, the fastest last. AVX is chosen at run
// time, so the module still needs nothing beyond the x86-64 baseline; KELVANE_SCALAR_LANES
// leaves only the plain form.
std::span<const Widening> AvailableWidenings();

void Widen(Widening form, const float* src, double* wide, int n);

}  // namespace kelvane
