#pragma once

// The engine's measurement as a plain scalar loop, one sample and one channel at
// a time with branches: the engine must match it bit for bit on every input.
// It works on an engine's public state, so both start from the same Prepare.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/framework/ScopedFlushDenormals.h"
#include "plugin/StereoMeterEngine.h"

namespace kelvane::reference {

// Infinities and NaNs have all exponent bits set; they count as silence.
inline double Sanitise(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull ? 0.0 : x;
}

inline void Measure(ChannelState& ch, double x, const StereoMeterEngine& eng) {
  const double a = std::fabs(x);
  ch.peak = std::max(eng.peakCoef * ch.peak, a);
  ch.maxPeak = std::max(ch.maxPeak, a);
  ch.meanSquare = x * (1.0 - eng.rmsCoef) * x + eng.rmsCoef * ch.meanSquare;
  ch.corrSquare = (1.0 - eng.corrCoef) * x * x + eng.corrCoef * ch.corrSquare;

  if (a >= ch.heldPeak) {
    ch.heldPeak = a;
    ch.peakHoldLeft = eng.holdSamples;
  } else if (ch.peakHoldLeft > 0) {
    --ch.peakHoldLeft;
  } else {
    ch.heldPeak = ch.peak;
  }

  const double r = std::sqrt(ch.meanSquare);
  if (r >= ch.rmsHold) {
    ch.rmsHold = r;
    ch.rmsHoldLeft = eng.holdSamples;
  } else if (ch.rmsHoldLeft > 0) {
    --ch.rmsHoldLeft;
  } else {
    ch.rmsHold = r;
  }
}

// The per-sample recursions alone, in the caller's floating-point mode.
inline void MeasureSamples(StereoMeterEngine& e, const double* left, const double* right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    const double xL = Sanitise(left[i]);
    const double xR = Sanitise(right[i]);
    Measure(e.channels[0], xL, e);
    Measure(e.channels[1], xR, e);
    e.crossAvg = (1.0 - e.corrCoef) * xL * xR + e.corrCoef * e.crossAvg;
  }
}

inline double ToDb(double v) { return 20.0 * std::log10(std::clamp(v, 0.00001, std::numeric_limits<double>::max())); }

inline float ToUnit(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0)); }

inline void UpdateReadings(StereoMeterEngine& e, bool stereo) {
  constexpr float kRmsOffsetDb = 3.0103f;
  MeterReadings& readings = e.readings;
  for (int c = 0; c < 2; ++c) {
    const ChannelState& ch = e.channels[c];
    readings.peakDb[c] = static_cast<float>(ToDb(ch.peak));
    readings.maxPeakDb[c] = static_cast<float>(ToDb(ch.maxPeak));
    readings.heldPeakDb[c] = static_cast<float>(ToDb(ch.heldPeak));
    const bool audible = ch.meanSquare > 1e-12;
    readings.rmsDb[c] = audible ? static_cast<float>(ToDb(std::sqrt(ch.meanSquare))) + kRmsOffsetDb : -100.0f;
    readings.rmsHoldDb[c] =
        ch.rmsHold * ch.rmsHold > 1e-12 ? static_cast<float>(ToDb(ch.rmsHold)) + kRmsOffsetDb : -100.0f;
    readings.dynamicDb[c] = audible ? std::clamp(readings.peakDb[c] - readings.rmsDb[c], 0.0f, 24.0f) : 0.0f;
  }
  const double msL = e.channels[0].meanSquare;
  const double msR = e.channels[1].meanSquare;
  if (stereo) {
    const double pL = e.channels[0].corrSquare;
    const double pR = e.channels[1].corrSquare;
    double m = std::sqrt(std::max(pL * pR, 0.0));
    // An overflowed product, computed at a scale where it does not overflow.
    if (std::isinf(pL * pR)) m = std::ldexp(std::sqrt(std::ldexp(pL, -600) * std::ldexp(pR, -600)), 600);
    readings.correlation = m > 1e-10 ? ToUnit(e.crossAvg / m) : 0.0f;
  } else {
    readings.correlation = msL > 1e-10 ? 1.0f : 0.0f;
  }
  readings.balance = msL + msR > 1e-12 ? ToUnit(10.0 * std::log10((msR + 1e-15) / (msL + 1e-15)) / 24.0) : 0.0f;
}

// StereoMeterEngine::Process, plainly.
inline void Process(StereoMeterEngine& e, const double* left, const double* right, int32_t frames, bool stereo) {
  if (left == nullptr || frames <= 0) return;
  if (!stereo || right == nullptr) right = left;
  const ScopedFlushDenormals noDenormals;
  MeasureSamples(e, left, right, frames);
  UpdateReadings(e, stereo);
}

}  // namespace kelvane::reference
