#pragma once

#include <cmath>

#include "plugin/MeterReadings.h"

namespace kelvane::bench {

// Readings that wander like those of a mix, so every bar, marker and figure moves each frame.
inline MeterReadings MusicAt(int frame) {
  const double t = frame / 60.0;
  auto wave = [t](double hz, double phase) { return std::sin(2.0 * 3.141592653589793 * hz * t + phase); };
  MeterReadings r;
  for (int ch = 0; ch < 2; ++ch) {
    const double side = ch * 0.7;
    const auto peak = static_cast<float>(-6.0 + 5.0 * wave(1.3, side) + 2.0 * wave(7.1, side));
    const auto rms = static_cast<float>(static_cast<double>(peak) - 9.0 - 3.0 * wave(0.6, side));
    r.peakDb[ch] = peak;
    r.maxPeakDb[ch] = static_cast<float>(-0.5 + 0.4 * wave(0.1, side));
    r.heldPeakDb[ch] = peak + 1.5f;
    r.rmsDb[ch] = rms;
    r.rmsHoldDb[ch] = rms + 2.0f;
    r.dynamicDb[ch] = peak - rms;
  }
  r.balance = static_cast<float>(0.3 * wave(0.4, 0.0));
  r.correlation = static_cast<float>(0.5 + 0.4 * wave(0.25, 1.0));
  return r;
}

}  // namespace kelvane::bench
