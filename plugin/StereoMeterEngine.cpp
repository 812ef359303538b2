#include "plugin/StereoMeterEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/framework/ScopedFlushDenormals.h"
#include "plugin/Decibels.h"
#include "plugin/LanePair.h"

namespace kelvane {
namespace {

// Blocks are measured in stretches of at most this many frames, far fewer than
// any hold lasts (24 000 samples at the 8 kHz floor).
constexpr int32_t kStretchFrames = 256;

constexpr double kLargest = std::numeric_limits<double>::max();

// Finite samples near the top of the double range overflow the squared averages
// to infinity; such a state reads as the largest finite level, never as inf.
inline double Clamped(double v) { return decibels::Floored(v); }

// Clamps to -1 ... +1; the inf/inf and inf-inf of an overflowed state read 0.
inline float ToUnit(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0)); }

// sqrt(pL * pR). Where the product overflows neither factor is below a half, so scaling both
// by a power of two changes no rounding: identical channels still read exactly 1.
inline double GeometricMean(double pL, double pR) {
  const double product = pL * pR;
  if (product > kLargest) return std::sqrt(pL * 0x1p-600 * (pR * 0x1p-600)) * 0x1p600;
  return std::sqrt(std::max(product, 0.0));
}

// Square roots are monotonic, so whether the root of a mean square reaches the held RMS (the
// root of an earlier mean square, or of its own square: the root of a rounded square is the
// value again) is decided on the mean squares, without a root per sample. A mean square at or
// above the other has a root at or above the other's; one whose root reaches the other's is at
// or above the other once multiplied by kTieMargin. Only in between may the roots tie.
constexpr double kTieMargin = 1.0 + 0x1p-46;
// Times this, a mean square is below any whose root may reach its own.
constexpr double kBelowTie = 1.0 - 0x1p-45;
// The held RMS values whose squares neither underflow nor overflow.
inline bool Squarable(double held) { return held == 0.0 || (held >= 0x1p-500 && held <= 0x1p500); }

// The offset that makes a full-scale sine read 0 dB RMS, added in single precision.
constexpr float kRmsOffsetDb = 3.0103f;

inline float PeakDb(double level) { return decibels::Amplitude(level); }
inline float HeldRmsDb(double level) {
  return level * level > 1e-12 ? decibels::Amplitude(level) + kRmsOffsetDb : -100.0f;
}

float Remembered(auto& memo, double level, auto reading) {
  if (!(level == memo.level)) {
    memo.level = level;
    memo.db = reading(level);
  }
  return memo.db;
}

// The levels both lanes measured, back into the engine's state.
void StoreLevels(StereoMeterEngine& e, LanePair peak, LanePair maxPeak, LanePair meanSquare, LanePair held,
                 LanePair rmsHold, LanePair corrSquare, LanePair cross) {
  for (int c = 0; c < 2; ++c) {
    ChannelState& ch = e.channels[c];
    ch.peak = c == 0 ? peak.Left() : peak.Right();
    ch.maxPeak = c == 0 ? maxPeak.Left() : maxPeak.Right();
    ch.meanSquare = c == 0 ? meanSquare.Left() : meanSquare.Right();
    ch.heldPeak = c == 0 ? held.Left() : held.Right();
    ch.rmsHold = c == 0 ? rmsHold.Left() : rmsHold.Right();
    ch.corrSquare = c == 0 ? corrSquare.Left() : corrSquare.Right();
  }
  e.crossAvg = cross.Left();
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
  // Long silences decay every state towards the subnormal range, where the FPU
  // slows down by orders of magnitude. Flushing them to zero cannot change a
  // reading: everything that small reads as the -100 dB floor.
  const ScopedFlushDenormals noDenormals;
  ProcessFlushed(left, right, frames, stereo);
}

void StereoMeterEngine::ProcessFlushed(const double* left, const double* right, int32_t frames, bool stereo) {
  if (left == nullptr || frames <= 0) return;
  if (!stereo || right == nullptr) right = left;

  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, kStretchFrames);
    if (!MeasureSilenceAtRest(left + done, right + done, n) && !MeasureHolding(left + done, right + done, n) &&
        !MeasureFollowing(left + done, right + done, n)) {
      MeasureEachSample(left + done, right + done, n);
    }
    done += n;
  }

  UpdateReadings(stereo);
}

// A silence once every level has decayed to zero, as when the host's transport stands: each
// sample ties every held value, so nothing changes but the holds, which the last sample starts
// again. Declines unless the state is all zeros and so is every sample.
bool StereoMeterEngine::MeasureSilenceAtRest(const double* left, const double* right, int32_t n) {
  const auto zero = [](double v) { return std::bit_cast<uint64_t>(v) == 0; };
  for (const ChannelState& ch : channels) {
    if (!zero(ch.peak) || !zero(ch.heldPeak) || !zero(ch.meanSquare) || !zero(ch.rmsHold) || !zero(ch.corrSquare)) {
      return false;
    }
  }
  if (!zero(crossAvg) || n > holdSamples) return false;
  // The bits themselves: a subnormal sample, which compares as zero here, is held as it came.
  uint64_t bits = 0;
  for (int32_t i = 0; i < n; ++i) bits |= std::bit_cast<uint64_t>(left[i]) | std::bit_cast<uint64_t>(right[i]);
  if (bits << 1 != 0) return false;  // anything but +0 and -0
  for (ChannelState& ch : channels) ch.peakHoldLeft = ch.rmsHoldLeft = holdSamples;
  return true;
}

// While every hold lasts through the stretch, each held value is the running
// maximum of what it holds, and of its captures only the last one matters:
// the loop keeps just the maxima and where they last occurred, both changed
// only in a branch that captures take. Declines (and leaves the state alone)
// when a hold may run out, or when a sample is not finite, which the mean
// squares show at the end of the stretch.
bool StereoMeterEngine::MeasureHolding(const double* left, const double* right, int32_t n) {
  ChannelState& l = channels[0];
  ChannelState& r = channels[1];
  if (n > holdSamples || std::min({l.peakHoldLeft, r.peakHoldLeft, l.rmsHoldLeft, r.rmsHoldLeft}) < n) return false;
  if (!Squarable(l.rmsHold) || !Squarable(r.rmsHold)) return false;

  const LanePair peakOld = LanePair::Both(peakCoef);
  const LanePair rmsOld = LanePair::Both(rmsCoef), rmsNew = LanePair::Both(1.0 - rmsCoef);
  const LanePair corrOld = LanePair::Both(corrCoef), corrNew = LanePair::Both(1.0 - corrCoef);
  const LanePair margin = LanePair::Both(kTieMargin), below = LanePair::Both(kBelowTie);

  LanePair peak(l.peak, r.peak), meanSquare(l.meanSquare, r.meanSquare), cross = LanePair::Both(crossAvg);
  LanePair held(l.heldPeak, r.heldPeak), corrSquare(l.corrSquare, r.corrSquare);
  // The held RMS is the root of the largest mean square so far, or at first of its own square;
  // below `low` no mean square can reach it.
  const LanePair rmsHeld(l.rmsHold, r.rmsHold);
  LanePair top = rmsHeld * rmsHeld, low = top * below;
  // Per channel the sample index of the last capture, -1 for none. Captures are rare once a
  // level has settled, so they are noted in branches, off the path of the averages.
  int32_t heldLast[2] = {-1, -1}, rmsLast[2] = {-1, -1};
  const auto note = [](int32_t last[2], int lanes, int32_t i) {
    if (lanes & 1) last[0] = i;
    if (lanes & 2) last[1] = i;
  };
  for (int32_t i = 0; i < n; ++i) {
    const LanePair x = LanePair::Load(left + i, right + i);
    const LanePair a = Abs(x);
    peak = Max(a, peakOld * peak);
    meanSquare = x * rmsNew * x + rmsOld * meanSquare;
    const LaneMask peakCaptured = a >= held;
    if ((peakCaptured | (meanSquare >= low)).Any()) [[unlikely]] {
      note(heldLast, peakCaptured.Lanes(), i);
      held = Max(a, held);
      // At or above the largest so far captures; just below, the roots may tie, and a tie
      // captures too.
      const LaneMask above = meanSquare >= top;
      const LaneMask tie = AndNot(above, meanSquare * margin >= top);
      note(rmsLast, (tie.Any() ? above | (Sqrt(meanSquare) >= Sqrt(top)) : above).Lanes(), i);
      top = Max(meanSquare, top);
      low = top * below;
    }
    corrSquare = corrNew * x * x + corrOld * corrSquare;
    cross = corrNew * x * Swapped(x) + corrOld * cross;
  }
  if (NotAtMost(meanSquare, LanePair::Both(kLargest)).Any()) return false;
  const LanePair rmsHold = Sqrt(top);

  const auto commit = [&](int c, const double* samples, double peakNow, double heldMax, double meanSquareNow,
                          double rmsHoldNow, double corrSquareNow) {
    ChannelState& ch = channels[c];
    ch.peak = peakNow;
    // The held peak never exceeds the maximum, so the stretch's maximum is the larger of the two.
    ch.maxPeak = heldMax > ch.maxPeak ? heldMax : ch.maxPeak;
    if (heldLast[c] >= 0) {
      // The sample itself, as captured: a subnormal one is kept as it is.
      ch.heldPeak = std::fabs(samples[heldLast[c]]);
      ch.peakHoldLeft = holdSamples - (n - 1 - heldLast[c]);
    } else {
      ch.peakHoldLeft -= n;
    }
    ch.meanSquare = meanSquareNow;
    ch.rmsHold = rmsHoldNow;
    ch.rmsHoldLeft = rmsLast[c] >= 0 ? holdSamples - (n - 1 - rmsLast[c]) : ch.rmsHoldLeft - n;
    ch.corrSquare = corrSquareNow;
  };
  commit(0, left, peak.Left(), held.Left(), meanSquare.Left(), rmsHold.Left(), corrSquare.Left());
  commit(1, right, peak.Right(), held.Right(), meanSquare.Right(), rmsHold.Right(), corrSquare.Right());
  crossAvg = cross.Left();
  return true;
}

// Once every hold has run out, as in a silence or a fade, each held value follows
// its level (the peak, the RMS) until a sample rises to meet it. Declines when a
// hold still has time or a sample would or might be captured, and for non-finite
// samples.
bool StereoMeterEngine::MeasureFollowing(const double* left, const double* right, int32_t n) {
  ChannelState& l = channels[0];
  ChannelState& r = channels[1];
  if (std::max({l.peakHoldLeft, r.peakHoldLeft, l.rmsHoldLeft, r.rmsHoldLeft}) > 0) return false;

  const LanePair peakOld = LanePair::Both(peakCoef);
  const LanePair rmsOld = LanePair::Both(rmsCoef), rmsNew = LanePair::Both(1.0 - rmsCoef);
  const LanePair corrOld = LanePair::Both(corrCoef), corrNew = LanePair::Both(1.0 - corrCoef);

  const LanePair margin = LanePair::Both(kTieMargin);

  LanePair peak(l.peak, r.peak), maxPeak(l.maxPeak, r.maxPeak), meanSquare(l.meanSquare, r.meanSquare);
  LanePair held(l.heldPeak, r.heldPeak), cross = LanePair::Both(crossAvg), corrSquare(l.corrSquare, r.corrSquare);
  // The held RMS follows the root of each mean square; one that might reach the root of the one
  // before (at first of the held value squared) might be a capture.
  const LanePair rmsHeld(l.rmsHold, r.rmsHold);
  LanePair before = rmsHeld * rmsHeld;
  LaneMask captured = LaneMask::None();
  for (int32_t i = 0; i < n; ++i) {
    const LanePair x = LanePair::Load(left + i, right + i);
    const LanePair a = Abs(x);
    peak = Max(a, peakOld * peak);
    maxPeak = Max(a, maxPeak);
    captured = captured | (a >= held);
    held = peak;
    meanSquare = x * rmsNew * x + rmsOld * meanSquare;
    captured = captured | (meanSquare * margin >= before);
    before = meanSquare;
    corrSquare = corrNew * x * x + corrOld * corrSquare;
    cross = corrNew * x * Swapped(x) + corrOld * cross;
  }
  if ((captured | NotAtMost(meanSquare, LanePair::Both(kLargest))).Any()) return false;

  StoreLevels(*this, peak, maxPeak, meanSquare, held, Sqrt(meanSquare), corrSquare, cross);
  return true;
}

// Sample by sample, both holds' phases as selects, non-finite samples as zeros.
// Each hold keeps the sample number (from 1) up to which it holds rather than a
// count to decrement, so that no counter chain runs through the loop.
void StereoMeterEngine::MeasureEachSample(const double* left, const double* right, int32_t n) {
  ChannelState& l = channels[0];
  ChannelState& r = channels[1];
  const LanePair peakOld = LanePair::Both(peakCoef);
  const LanePair rmsOld = LanePair::Both(rmsCoef), rmsNew = LanePair::Both(1.0 - rmsCoef);
  const LanePair corrOld = LanePair::Both(corrCoef), corrNew = LanePair::Both(1.0 - corrCoef);
  const LanePair one = LanePair::Both(1.0), largest = LanePair::Both(kLargest);

  LanePair peak(l.peak, r.peak), maxPeak(l.maxPeak, r.maxPeak), meanSquare(l.meanSquare, r.meanSquare);
  LanePair held(l.heldPeak, r.heldPeak), rmsHold(l.rmsHold, r.rmsHold), cross = LanePair::Both(crossAvg);
  LanePair corrSquare(l.corrSquare, r.corrSquare);
  LanePair heldUntil(l.peakHoldLeft, r.peakHoldLeft), rmsHeldUntil(l.rmsHoldLeft, r.rmsHoldLeft);
  LanePair at = one, holdEnd = LanePair::Both(1.0 + holdSamples);
  for (int32_t i = 0; i < n; ++i) {
    LanePair x = LanePair::Load(left + i, right + i);
    LanePair a = Abs(x);
    const LaneMask bad = NotAtMost(a, largest);
    x = Drop(bad, x);
    a = Drop(bad, a);
    peak = Max(a, peakOld * peak);
    maxPeak = Max(a, maxPeak);
    meanSquare = x * rmsNew * x + rmsOld * meanSquare;

    const LaneMask captured = a >= held;
    held = Select(captured, a, Select(at > heldUntil, peak, held));
    heldUntil = Select(captured, holdEnd, heldUntil);

    const LanePair rms = Sqrt(meanSquare);
    const LaneMask rmsCaptured = rms >= rmsHold;
    rmsHold = Select(rmsCaptured | (at > rmsHeldUntil), rms, rmsHold);
    rmsHeldUntil = Select(rmsCaptured, holdEnd, rmsHeldUntil);

    corrSquare = corrNew * x * x + corrOld * corrSquare;
    cross = corrNew * x * Swapped(x) + corrOld * cross;
    at = at + one;
    holdEnd = holdEnd + one;
  }
  const auto stillLeft = [n](double until) { return until > n ? static_cast<int32_t>(until - n) : 0; };
  StoreLevels(*this, peak, maxPeak, meanSquare, held, rmsHold, corrSquare, cross);
  l.peakHoldLeft = stillLeft(heldUntil.Left());
  r.peakHoldLeft = stillLeft(heldUntil.Right());
  l.rmsHoldLeft = stillLeft(rmsHeldUntil.Left());
  r.rmsHoldLeft = stillLeft(rmsHeldUntil.Right());
}

void StereoMeterEngine::UpdateReadings(bool stereo) {
  for (int c = 0; c < 2; ++c) {
    const ChannelState& ch = channels[c];
    // Below the floor, as in a silence, the peak's reading stays put while the peak decays.
    readings.peakDb[c] = Remembered(peakDb[c], Clamped(ch.peak), PeakDb);
    readings.maxPeakDb[c] = Remembered(maxPeakDb[c], ch.maxPeak, PeakDb);
    readings.heldPeakDb[c] = Remembered(heldPeakDb[c], ch.heldPeak, PeakDb);

    const bool audible = ch.meanSquare > 1e-12;
    readings.rmsDb[c] = audible ? decibels::RootAmplitude(ch.meanSquare) + kRmsOffsetDb : -100.0f;
    readings.rmsHoldDb[c] = Remembered(rmsHoldDb[c], ch.rmsHold, HeldRmsDb);
    readings.dynamicDb[c] = audible ? std::clamp(readings.peakDb[c] - readings.rmsDb[c], 0.0f, 24.0f) : 0.0f;
  }

  const double msL = channels[0].meanSquare;
  const double msR = channels[1].meanSquare;

  if (stereo) {
    const double m = GeometricMean(channels[0].corrSquare, channels[1].corrSquare);
    readings.correlation = m > 1e-10 ? ToUnit(crossAvg / m) : 0.0f;
  } else {
    readings.correlation = msL > 1e-10 ? 1.0f : 0.0f;
  }

  readings.balance = msL + msR > 1e-12 ? decibels::Balance((msR + 1e-15) / (msL + 1e-15)) : 0.0f;
}

}  // namespace kelvane
