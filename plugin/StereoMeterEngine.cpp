#include "plugin/StereoMeterEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/framework/ScopedFlushDenormals.h"

namespace kelvane {
namespace {

// Infinities and NaNs have all exponent bits set; they count as silence.
inline double Sanitise(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull ? 0.0 : x;
}

// Finite samples near the top of the double range overflow the squared averages
// to infinity; such a state reads as the largest finite level, never as inf.
inline double ToDb(double v) {
  return 20.0 * std::log10(std::clamp(v, 0.00001, std::numeric_limits<double>::max()));
}

// Clamps to -1 ... +1; the inf/inf and inf-inf of an overflowed state read 0.
inline float ToUnit(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0)); }

// The offset that makes a full-scale sine read 0 dB RMS, added in single precision.
constexpr float kRmsOffsetDb = 3.0103f;

inline void Measure(ChannelState& ch, double x, const StereoMeterEngine& eng) {
  const double a = std::fabs(x);
  ch.peak = std::max(eng.peakCoef * ch.peak, a);
  ch.maxPeak = std::max(ch.maxPeak, a);
  ch.meanSquare = x * (1.0 - eng.rmsCoef) * x + eng.rmsCoef * ch.meanSquare;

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

}  // namespace

void StereoMeterEngine::Prepare(double rate) {
  // NaN fails the comparison and takes the floor too.
  sampleRate = rate > kMinSampleRate ? rate : kMinSampleRate;
  peakCoef = std::exp(-1.0 / (sampleRate * 0.38));
  rmsCoef = std::exp(-1.0 / (sampleRate * 0.3));
  corrCoef = std::exp(-1.0 / (sampleRate * 0.25));

  // The hold length is an int32: saturate absurd and infinite rates instead of
  // converting an out-of-range double.
  const double hold = sampleRate * 3.0;
  constexpr double kMaxHold = static_cast<double>(std::numeric_limits<int32_t>::max());
  holdSamples = hold >= kMaxHold ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(hold);

  Reset();
}

void StereoMeterEngine::Reset() {
  channels[0] = ChannelState{};
  channels[1] = ChannelState{};
  crossAvg = 0.0;
  readings = MeterReadings{};
}

void StereoMeterEngine::Process(const double* left, const double* right, int32_t frames, bool stereo) {
  if (left == nullptr || frames <= 0) return;
  if (!stereo || right == nullptr) right = left;

  // Long silences decay every state towards the subnormal range, where the FPU
  // slows down by orders of magnitude. Flushing them to zero cannot change a
  // reading: everything that small reads as the -100 dB floor.
  const ScopedFlushDenormals noDenormals;

  ChannelState& l = channels[0];
  ChannelState& r = channels[1];
  for (int32_t i = 0; i < frames; ++i) {
    const double xL = Sanitise(left[i]);
    const double xR = Sanitise(right[i]);
    Measure(l, xL, *this);
    Measure(r, xR, *this);
    crossAvg = (1.0 - corrCoef) * xL * xR + corrCoef * crossAvg;
  }

  UpdateReadings(stereo);
}

void StereoMeterEngine::UpdateReadings(bool stereo) {
  for (int c = 0; c < 2; ++c) {
    const ChannelState& ch = channels[c];
    readings.peakDb[c] = static_cast<float>(ToDb(ch.peak));
    readings.maxPeakDb[c] = static_cast<float>(ToDb(ch.maxPeak));
    readings.heldPeakDb[c] = static_cast<float>(ToDb(ch.heldPeak));

    const bool audible = ch.meanSquare > 1e-12;
    readings.rmsDb[c] = audible ? static_cast<float>(ToDb(std::sqrt(ch.meanSquare))) + kRmsOffsetDb : -100.0f;
    readings.rmsHoldDb[c] =
        ch.rmsHold * ch.rmsHold > 1e-12 ? static_cast<float>(ToDb(ch.rmsHold)) + kRmsOffsetDb : -100.0f;
    readings.dynamicDb[c] = audible ? std::clamp(readings.peakDb[c] - readings.rmsDb[c], 0.0f, 24.0f) : 0.0f;
  }

  const double msL = channels[0].meanSquare;
  const double msR = channels[1].meanSquare;

  if (stereo) {
    const double m = std::sqrt(std::max(msL * msR, 0.0));
    readings.correlation = m > 1e-10 ? ToUnit(crossAvg / m) : 0.0f;
  } else {
    readings.correlation = msL > 1e-10 ? 1.0f : 0.0f;
  }

  readings.balance = msL + msR > 1e-12 ? ToUnit(10.0 * std::log10((msR + 1e-15) / (msL + 1e-15)) / 24.0) : 0.0f;
}

}  // namespace kelvane
