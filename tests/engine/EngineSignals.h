/*
 * Builds test signals, feeds them to a StereoMeterEngine in blocks and compares two engines bit
 * for bit. A test typically takes a prepared engine, makes samples at the same rate, passes them
 * through one of the feed functions and then checks the readings or compares the whole
 * measurement. The engine keeps its state between blocks, so feeding twice continues the same
 * measurement.
 */
#pragma once

// Small signal builders and comparisons shared by the engine tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "plugin/StereoMeterEngine.h"

namespace kelvane::test {

using Samples = std::vector<double>;

inline constexpr double kRate = 48000.0;

// `phase` is in radians. Each sample is computed from its index, so no rounding error builds up
// over long signals.
inline Samples Sine(double amplitude, double hz, int frames, double phase = 0.0, double rate = kRate) {
  Samples s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate + phase);
  return s;
}

inline Samples Constant(double value, int frames) { return Samples(static_cast<size_t>(frames), value); }

inline Samples Scaled(const Samples& s, double factor) {
  Samples out = s;
  for (double& x : out) x *= factor;
  return out;
}

// Feeds the samples through Process in blocks of `block` frames; `right` may be null.
inline void Feed(StereoMeterEngine& engine, const Samples& left, const Samples* right, bool stereo, int block = 512) {
  // The left length sets the frame count, so `right` must be at least as long, and `block` must be
  // positive. The last block may be short: 1000 frames at 512 give 512 and 488.
  const int frames = static_cast<int>(left.size());
  for (int start = 0; start < frames; start += block) {
    const int n = std::min(block, frames - start);
    engine.Process(left.data() + start, right ? right->data() + start : nullptr, n, stereo);
  }
}

inline void FeedStereo(StereoMeterEngine& engine, const Samples& left, const Samples& right, int block = 512) {
  Feed(engine, left, &right, true, block);
}

inline void FeedMono(StereoMeterEngine& engine, const Samples& mono, int block = 512) {
  Feed(engine, mono, nullptr, false, block);
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match.
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Everything Process may change, compared bit for bit.
inline bool SameMeasurement(const StereoMeterEngine& a, const StereoMeterEngine& b) {
  return SameBits(a.channels[0], b.channels[0]) && SameBits(a.channels[1], b.channels[1]) &&
         SameBits(a.crossAvg, b.crossAvg) && SameBits(a.readings, b.readings);
}

// Names table-driven cases after their `name` field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

inline StereoMeterEngine PreparedEngine(double rate = kRate) {
  StereoMeterEngine engine;
  engine.Prepare(rate);
  return engine;
}

}  // namespace kelvane::test
