#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace kelvane::bench {

// The middle value: steadier than the mean on a machine whose load comes and goes.
inline double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Nanoseconds per call of `work`, over a few calls timed together.
template <class F>
double Nanoseconds(F&& work) {
  constexpr int kCallsPerTiming = 16;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCallsPerTiming; ++i) work();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / kCallsPerTiming;
}

}  // namespace kelvane::bench
