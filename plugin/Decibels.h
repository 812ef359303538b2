#pragma once

// The engine's block-end logarithms in single precision, exactly as the library's log10 gives
// them, by way of the quicker natural logarithm. The two logarithms differ by a few units in the
// last place of a double, so their readings differ only where the double lies that close to a
// boundary between two floats; there, about once in half a million, the library is asked.

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::decibels {

// 20 / ln 10 and 10 / ln 10.
inline constexpr double kPerNeperAmplitude = 8.685889638065037;
inline constexpr double kPerNeperPower = 4.342944819032518;
// Both ways stay within 2^-50 of the true value; this leaves room for far worse libraries.
inline constexpr double kTolerance = 0x1p-44;

// `quick` as a float when every value within the tolerance of it rounds to the same float,
// otherwise exact(). Rounding is monotonic, so the two ends of that interval tell.
template <class Exact>
float Rounded(double quick, Exact exact) {
  const double margin = std::fabs(quick) * kTolerance;
  const auto low = static_cast<float>(quick - margin);
  return low == static_cast<float>(quick + margin) ? low : exact();
}

inline double Floored(double level) { return std::clamp(level, 0.00001, std::numeric_limits<double>::max()); }

// static_cast<float>(20 * log10(max(0.00001, level))).
inline float Amplitude(double level) {
  const double v = Floored(level);
  return Rounded(kPerNeperAmplitude * std::log(v), [v] { return static_cast<float>(20.0 * std::log10(v)); });
}

// Amplitude(sqrt(meanSquare)), without waiting for the root: half the logarithm of the mean
// square is that of its root to within the root's rounding, a few units in the 50th bit of a
// reading, which the tolerance covers once the reading is 1 dB or more away from 0. Mean
// squares whose roots fall below the floor take the plain way.
inline float RootAmplitude(double meanSquare) {
  const auto exact = [meanSquare] { return Amplitude(std::sqrt(meanSquare)); };
  if (!(meanSquare >= 1e-10 && meanSquare <= 1e300)) return exact();
  const double quick = kPerNeperPower * std::log(meanSquare);
  return std::fabs(quick) >= 1.0 ? Rounded(quick, exact) : exact();
}

// The balance of two mean squares: 10 * log10(ratio) / 24, clamped to -1 ... +1 (NaN reads 0).
inline float Balance(double ratio) {
  const auto exact = [ratio] {
    const double v = 10.0 * std::log10(ratio) / 24.0;
    return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0));
  };
  // One multiply: a division here would lengthen the block's last chain of latencies.
  const double quick = (kPerNeperPower / 24.0) * std::log(ratio);
  const double size = std::fabs(quick);
  if (size > 1.0 + kTolerance) return quick > 0.0 ? 1.0f : -1.0f;
  if (!(size < 1.0 - kTolerance)) return exact();  // at the clamp, or NaN
  return Rounded(quick, exact);
}

}  // namespace kelvane::decibels
