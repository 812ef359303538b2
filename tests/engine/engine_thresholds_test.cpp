// Every threshold is strict: a value exactly at it reads as silence.
// The state is set by hand and frozen (coefficients of 1 keep every average as it
// is), so one silent frame recomputes the readings from exactly that state.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

const double kAbove1e12 = std::nextafter(1e-12, 1.0);
const double kAbove1e10 = std::nextafter(1e-10, 1.0);
const double kAbove1e6 = std::nextafter(1e-6, 1.0);
constexpr float kFloorPlusOffset = -100.0f + 3.0103f;

struct ThresholdCase {
  const char* name;
  bool stereo;
  double peak;
  double msLeft;
  double msRight;
  double rmsHold;
  double crossAvg;
  std::optional<float> peakDb, rmsDb, rmsHoldDb, dynamicDb, correlation, balance;  // left channel
};

class EngineThresholds : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(EngineThresholds, ValueAtThresholdReadsAsSilence) {
  const ThresholdCase& c = GetParam();
  StereoMeterEngine e = test::PreparedEngine();
  e.peakCoef = e.rmsCoef = e.corrCoef = 1.0;
  const double ms[2] = {c.msLeft, c.msRight};
  for (int ch = 0; ch < 2; ++ch) {
    ChannelState& s = e.channels[ch];
    s.peak = s.maxPeak = s.heldPeak = c.peak;
    s.meanSquare = s.corrSquare = ms[ch];
    s.rmsHold = c.rmsHold;
    s.peakHoldLeft = s.rmsHoldLeft = 100;
  }
  e.crossAvg = c.crossAvg;

  const double zero[1] = {0.0};
  e.Process(zero, zero, 1, c.stereo);
  ASSERT_EQ(e.channels[0].meanSquare, c.msLeft) << "state must stay frozen";

  const MeterReadings& r = e.readings;
  if (c.peakDb) {
    EXPECT_EQ(r.peakDb[0], *c.peakDb);
  }
  if (c.rmsDb) {
    EXPECT_EQ(r.rmsDb[0], *c.rmsDb);
  }
  if (c.rmsHoldDb) {
    EXPECT_EQ(r.rmsHoldDb[0], *c.rmsHoldDb);
  }
  if (c.dynamicDb) {
    EXPECT_EQ(r.dynamicDb[0], *c.dynamicDb);
  }
  if (c.correlation) {
    EXPECT_NEAR(r.correlation, *c.correlation, 1e-6f);
  }
  if (c.balance) {
    EXPECT_EQ(r.balance, *c.balance);
  }
}

constexpr std::nullopt_t kAny = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineThresholds,
    ::testing::Values(
        // Mean square against 1e-12: RMS and dynamic figure.
        ThresholdCase{"MeanSquareAt", false, 1e-3, 1e-12, 1e-12, 0.5, 0.0, kAny, -100.0f, kAny, 0.0f, 0.0f, 0.0f},
        ThresholdCase{"MeanSquareAbove", false, 1e-3, kAbove1e12, kAbove1e12, 0.5, 0.0, kAny, kFloorPlusOffset, kAny,
                      24.0f, 0.0f, 0.0f},
        // Held RMS squared against 1e-12.
        ThresholdCase{"RmsHoldAt", false, 0.0, 0.0, 0.0, 1e-6, 0.0, -100.0f, -100.0f, -100.0f, 0.0f, 0.0f, 0.0f},
        ThresholdCase{"RmsHoldAbove", false, 0.0, 0.0, 0.0, kAbove1e6, 0.0, -100.0f, -100.0f, kFloorPlusOffset, 0.0f,
                      0.0f, 0.0f},
        // The dB conversion floors at 1e-5 (-100 dB).
        ThresholdCase{"PeakAtFloor", false, 1e-5, 0.0, 0.0, 0.0, 0.0, -100.0f, kAny, kAny, kAny, kAny, kAny},
        ThresholdCase{"PeakBelowFloor", false, 0.5e-5, 0.0, 0.0, 0.0, 0.0, -100.0f, kAny, kAny, kAny, kAny, kAny},
        // Mono correlation: 1 only when the left mean square exceeds 1e-10.
        ThresholdCase{"MonoCorrelationAt", false, 0.1, 1e-10, 1e-10, 0.5, 0.0, kAny, kAny, kAny, kAny, 0.0f, 0.0f},
        ThresholdCase{"MonoCorrelationAbove", false, 0.1, kAbove1e10, kAbove1e10, 0.5, 0.0, kAny, kAny, kAny, kAny,
                      1.0f, 0.0f},
        // Stereo correlation: the root of the product of the correlation's mean squares against 1e-10.
        ThresholdCase{"StereoCorrelationAt", true, 0.1, 1e-10, 1e-10, 0.5, 0.5e-10, kAny, kAny, kAny, kAny, 0.0f, 0.0f},
        ThresholdCase{"StereoCorrelationAbove", true, 0.1, kAbove1e10, kAbove1e10, 0.5, 0.5e-10, kAny, kAny, kAny, kAny,
                      0.5f, 0.0f},
        // Balance: the summed mean squares against 1e-12, clamped at a 24 dB difference.
        ThresholdCase{"BalanceLeftAt", true, 0.0, 1e-12, 0.0, 0.0, 0.0, kAny, kAny, kAny, kAny, 0.0f, 0.0f},
        ThresholdCase{"BalanceLeftAbove", true, 0.0, kAbove1e12, 0.0, 0.0, 0.0, kAny, kAny, kAny, kAny, 0.0f, -1.0f},
        ThresholdCase{"BalanceRightAt", true, 0.0, 0.0, 1e-12, 0.0, 0.0, kAny, kAny, kAny, kAny, 0.0f, 0.0f},
        ThresholdCase{"BalanceRightAbove", true, 0.0, 0.0, kAbove1e12, 0.0, 0.0, kAny, kAny, kAny, kAny, 0.0f, 1.0f}),
    test::CaseName{});

}  // namespace
}  // namespace kelvane
