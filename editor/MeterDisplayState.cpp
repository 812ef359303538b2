#include "editor/MeterDisplayState.h"

#include <cmath>

namespace kelvane {
namespace {

// Longest step the display takes in one frame, so a stall never makes it jump.
constexpr double kMaxStep = 0.12;

struct TimeConstants {
  double rising;
  double falling;
};

constexpr TimeConstants kBarPeak{0.025, 0.36};
constexpr TimeConstants kBarRms{0.05, 0.48};
constexpr TimeConstants kBarDynamic{0.125, 0.48};
constexpr TimeConstants kBarCorrelation{0.22, 0.22};
constexpr TimeConstants kReadoutRms{0.05, 0.62};
constexpr TimeConstants kReadoutDynamic{0.125, 0.62};

// One exponential step of current towards target; a non-finite target holds the value.
void Smooth(float& current, float target, double step, const TimeConstants& tau) {
  if (!std::isfinite(target)) return;
  if (!std::isfinite(current)) {
    current = target;
    return;
  }
  const double k = std::exp(-step / (target > current ? tau.rising : tau.falling));
  const float difference = current - target;
  current = static_cast<float>(static_cast<double>(target) + k * static_cast<double>(difference));
}

}  // namespace

const MeterReadings& MeterDisplayState::Advance(const MeterReadings& snapshot, double elapsed) {
  if (!primed) {
    barValues = snapshot;
    readoutValues = snapshot;
    primed = true;
    return barValues;
  }

  // A clock that stands still or runs backwards (or no time at all) moves nothing.
  const double step = elapsed > 0.0 ? (elapsed < kMaxStep ? elapsed : kMaxStep) : 0.0;

  for (int ch = 0; ch < 2; ++ch) {
    Smooth(barValues.peakDb[ch], snapshot.peakDb[ch], step, kBarPeak);
    Smooth(barValues.rmsDb[ch], snapshot.rmsDb[ch], step, kBarRms);
    Smooth(barValues.dynamicDb[ch], snapshot.dynamicDb[ch], step, kBarDynamic);
    barValues.maxPeakDb[ch] = snapshot.maxPeakDb[ch];
    barValues.heldPeakDb[ch] = snapshot.heldPeakDb[ch];
    barValues.rmsHoldDb[ch] = snapshot.rmsHoldDb[ch];

    Smooth(readoutValues.rmsDb[ch], snapshot.rmsDb[ch], step, kReadoutRms);
    Smooth(readoutValues.dynamicDb[ch], snapshot.dynamicDb[ch], step, kReadoutDynamic);
    readoutValues.maxPeakDb[ch] = snapshot.maxPeakDb[ch];
  }
  Smooth(barValues.correlation, snapshot.correlation, step, kBarCorrelation);
  barValues.balance = snapshot.balance;
  return barValues;
}

}  // namespace kelvane
