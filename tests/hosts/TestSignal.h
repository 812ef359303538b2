#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// Deterministic audio for pass-through checks: noise beyond full scale plus the values a
// careless copy or a flushed-denormal conversion would change (signed zero, subnormals,
// infinities, a quiet NaN).
namespace kelvane::hosts {

template <typename Sample>
void FillTestSignal(Sample* out, int frames, std::uint32_t seed) {
  using Limits = std::numeric_limits<Sample>;
  const Sample special[] = {Sample(-0.0),
                            Limits::denorm_min(),
                            -Limits::denorm_min(),
                            Limits::min() / 4,
                            Limits::min(),
                            Sample(1),
                            Sample(-1),
                            Sample(4),
                            Limits::infinity(),
                            -Limits::infinity(),
                            Limits::quiet_NaN(),
                            Limits::max()};
  constexpr int kSpecialCount = sizeof(special) / sizeof(special[0]);
  std::uint32_t state = seed * 2654435761u + 1u;
  for (int i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    if (state % 7u == 0u) {
      out[i] = special[(state >> 8) % kSpecialCount];
    } else {
      out[i] = Sample(static_cast<std::int32_t>(state) / 1.5e9);
    }
  }
}

// Index of the first sample whose bits differ, or -1.
template <typename Sample>
int FirstDifference(const Sample* a, const Sample* b, int frames) {
  for (int i = 0; i < frames; ++i) {
    if (std::memcmp(a + i, b + i, sizeof(Sample)) != 0) return i;
  }
  return -1;
}

template <typename Sample>
bool BitIdentical(const Sample* a, const Sample* b, int frames) {
  return FirstDifference(a, b, frames) < 0;
}

// "value (bits)" of one sample, for failure messages.
template <typename Sample>
std::string DescribeSample(Sample value) {
  unsigned char bytes[sizeof(Sample)];
  std::memcpy(bytes, &value, sizeof(Sample));
  char text[64];
  int used = std::snprintf(text, sizeof(text), "%.9g (0x", static_cast<double>(value));
  for (int i = static_cast<int>(sizeof(Sample)) - 1; i >= 0 && used < 60; --i) {
    used += std::snprintf(text + used, sizeof(text) - static_cast<std::size_t>(used), "%02X", bytes[i]);
  }
  return std::string(text) + ")";
}

}  // namespace kelvane::hosts
