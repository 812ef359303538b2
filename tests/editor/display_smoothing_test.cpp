// How the display copies of the readings follow the published ones from frame to frame.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "editor/MeterDisplayState.h"

namespace kelvane {
namespace {

// Drives MeterDisplayState::Advance with made-up readings and elapsed times and checks the two
// copies it keeps, barValues for the bars and readoutValues for the numbers. The first call copies
// everything and sets primed; later calls move some entries exponentially towards the new reading,
// copy others outright and leave unused readout entries alone. Each test therefore makes a priming
// call first and judges the one after it, except where priming or the initial state is itself the
// subject.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Entries 0 to 9 are the level pairs in dB, reached by index; 10 and 11 are the dynamics, 12 the
// balance and 13 the correlation. The tests mix index and member access, so reordering
// MeterReadings would break both this helper and the index lists below.
MeterReadings Filled(float db, float dynamic, float balance, float correlation) {
  MeterReadings r;
  for (int i = 0; i < 10; ++i) r[i] = db;
  r.dynamicDb[0] = r.dynamicDb[1] = dynamic;
  r.balance = balance;
  r.correlation = correlation;
  return r;
}

// Where an entry at `from` lands after one step towards `to`.
float Step(float from, float to, double seconds, double tau) {
  // The difference is taken in float before widening, and the result is rounded to float once at
  // the end. The tests compare without tolerance, so this order has to match. From -40 to -10 in
  // 0.01 s with tau 0.05, exp(-0.2) = 0.8187 leaves the entry at about -34.56.
  return static_cast<float>(static_cast<double>(to) + std::exp(-seconds / tau) * static_cast<double>(from - to));
}

TEST(DisplayState, FirstFrameCopiesTheReadingsExactly) {
  MeterReadings s = Filled(-6.25f, 3.5f, -0.25f, 0.75f);
  s.peakDb[1] = kNaN;
  s.rmsDb[0] = -kInf;
  MeterDisplayState d;
  EXPECT_FALSE(d.primed);
  // The five seconds have no effect, since there is no earlier frame to move from.
  const MeterReadings& bars = d.Advance(s, 5.0);
  EXPECT_TRUE(d.primed);
  EXPECT_EQ(&bars, &d.barValues);
  for (int i = 0; i < MeterReadings::kCount; ++i) {
    // NaN never equals itself, so it needs its own check; -infinity compares equal in the other
    // branch.
    if (std::isnan(s[i])) {
      EXPECT_TRUE(std::isnan(d.barValues[i]) && std::isnan(d.readoutValues[i])) << i;
    } else {
      EXPECT_EQ(d.barValues[i], s[i]) << i;
      EXPECT_EQ(d.readoutValues[i], s[i]) << i;
    }
  }
}

TEST(DisplayState, InitialValuesAreSilence) {
  const MeterDisplayState d;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(d.barValues[i], -90.0f) << i;
  for (int i = 10; i < 14; ++i) EXPECT_EQ(d.barValues[i], 0.0f) << i;
  for (int i = 0; i < 14; ++i) EXPECT_EQ(d.readoutValues[i], d.barValues[i]) << i;
}

// The time constants are in seconds, one for a target above the current value and one for a target
// below it.
struct Entry {
  const char* name;
  int index;
  bool readout;  // entry of readoutValues, else of barValues
  double rising, falling;
};

// Bars and readouts share their rising constants, but the readouts fall more slowly, 0.62 against
// 0.48. Correlation has no louder direction and uses 0.22 both ways.
const Entry kSmoothed[] = {
    {"bar peak L", 0, false, 0.025, 0.36},        {"bar peak R", 1, false, 0.025, 0.36},
    {"bar rms L", 6, false, 0.05, 0.48},          {"bar rms R", 7, false, 0.05, 0.48},
    {"bar dynamic L", 10, false, 0.125, 0.48},    {"bar dynamic R", 11, false, 0.125, 0.48},
    {"bar correlation", 13, false, 0.22, 0.22},   {"readout rms L", 6, true, 0.05, 0.62},
    {"readout rms R", 7, true, 0.05, 0.62},       {"readout dynamic L", 10, true, 0.125, 0.62},
    {"readout dynamic R", 11, true, 0.125, 0.62},
};

TEST(DisplayState, SmoothedEntriesRiseFastAndFallSlowly) {
  for (const Entry& e : kSmoothed) {
    SCOPED_TRACE(e.name);
    const bool unit = e.index == 13;  // correlation lives in -1 .. +1
    const float low = unit ? -0.5f : -40.0f, high = unit ? 0.5f : -10.0f;
    for (bool rising : {true, false}) {
      MeterDisplayState d;
      const float from = rising ? low : high;
      const float to = rising ? high : low;
      MeterReadings s = Filled(-20.0f, 6.0f, 0.0f, 0.0f);
      s[e.index] = from;
      // Primes the state at the starting value, so the next call makes exactly one step.
      d.Advance(s, 0.0);
      MeterReadings next = s;
      next[e.index] = to;
      d.Advance(next, 0.01);
      const float got = e.readout ? d.readoutValues[e.index] : d.barValues[e.index];
      EXPECT_EQ(got, Step(from, to, 0.01, rising ? e.rising : e.falling)) << (rising ? "rising" : "falling");
    }
  }
}

TEST(DisplayState, CopiedEntriesTakeTheSnapshotAndTheRestStayAsPrimed) {
  MeterDisplayState d;
  d.Advance(Filled(-20.0f, 5.0f, 0.1f, 0.2f), 0.0);
  MeterReadings s = Filled(-3.0f, 9.0f, -0.6f, 0.2f);
  s.heldPeakDb[0] = kNaN;  // copied entries pass non-finite values on
  s.rmsHoldDb[1] = -kInf;
  d.Advance(s, 0.016);
  // Entries 4 and 9 are missing from this list because they hold the NaN and the -infinity set
  // above, which are checked separately below.
  for (int i : {2, 3, 5, 8, 12}) EXPECT_EQ(d.barValues[i], s[i]) << i;
  EXPECT_TRUE(std::isnan(d.barValues.heldPeakDb[0]));
  EXPECT_EQ(d.barValues.rmsHoldDb[1], -kInf);
  for (int i : {2, 3}) EXPECT_EQ(d.readoutValues[i], s[i]) << i;
  // Readout entries the display does not use keep what priming copied.
  for (int i : {0, 1, 4, 5, 8, 9}) EXPECT_EQ(d.readoutValues[i], -20.0f) << i;
  EXPECT_EQ(d.readoutValues.balance, 0.1f);
  EXPECT_EQ(d.readoutValues.correlation, 0.2f);
}

// Elapsed time is capped at 0.12 s. Without the cap, two seconds at tau 0.48 would cover about 98
// percent of the way in one frame; with it the bar goes from -10 to about -23.3.
TEST(DisplayState, AStallMovesOneStepOfAtMostPointOneTwoSeconds) {
  MeterDisplayState d;
  d.Advance(Filled(-10.0f, 0.0f, 0.0f, 0.0f), 0.0);
  d.Advance(Filled(-70.0f, 0.0f, 0.0f, 0.0f), 2.0);  // a two-second stall of the editor thread
  const float covered = (-10.0f - d.barValues.rmsDb[0]) / 60.0f;
  EXPECT_NEAR(covered, 1.0 - std::exp(-0.12 / 0.48), 1e-6);
  EXPECT_NEAR(covered, 0.2212, 1e-4);
  EXPECT_EQ(d.barValues.rmsDb[0], Step(-10.0f, -70.0f, 0.12, 0.48));
  EXPECT_EQ(d.readoutValues.rmsDb[0], Step(-10.0f, -70.0f, 0.12, 0.62));
  EXPECT_EQ(d.barValues.peakDb[0], Step(-10.0f, -70.0f, 0.12, 0.36));
}

TEST(DisplayState, NoElapsedTimeMovesNothing) {
  // Negative and NaN times count as zero. A negative one put into the exponential would push the
  // value away from its target, and a NaN would spoil it for later frames.
  for (double elapsed : {0.0, -1.0, -1e9, std::nan("")}) {
    MeterDisplayState d;
    d.Advance(Filled(-10.0f, 4.0f, 0.0f, 0.5f), 0.0);
    d.Advance(Filled(-70.0f, 20.0f, 0.0f, -0.5f), elapsed);
    EXPECT_EQ(d.barValues.rmsDb[0], -10.0f) << elapsed;
    EXPECT_EQ(d.barValues.dynamicDb[1], 4.0f) << elapsed;
    EXPECT_EQ(d.barValues.correlation, 0.5f) << elapsed;
    EXPECT_EQ(d.readoutValues.rmsDb[1], -10.0f) << elapsed;
    EXPECT_EQ(d.barValues.maxPeakDb[0], -70.0f) << elapsed;  // copied entries still follow
  }
}

TEST(DisplayState, NonFiniteTargetsHoldAndNonFiniteValuesJumpToTheNextFiniteTarget) {
  MeterDisplayState d;
  MeterReadings s = Filled(-12.0f, 6.0f, 0.0f, 0.25f);
  s.rmsDb[1] = kNaN;  // primed with a NaN
  s.peakDb[1] = -kInf;
  d.Advance(s, 0.0);

  // Entry 1 of rmsDb and peakDb keeps its non-finite target here, so this frame gives those two
  // nothing to recover with.
  MeterReadings held = s;
  held.rmsDb[0] = kNaN;
  held.peakDb[0] = kInf;
  held.dynamicDb[0] = -kInf;
  held.correlation = kNaN;
  d.Advance(held, 0.016);
  EXPECT_EQ(d.barValues.rmsDb[0], -12.0f);
  EXPECT_EQ(d.readoutValues.rmsDb[0], -12.0f);
  EXPECT_EQ(d.barValues.peakDb[0], -12.0f);
  EXPECT_EQ(d.barValues.dynamicDb[0], 6.0f);
  EXPECT_EQ(d.readoutValues.dynamicDb[0], 6.0f);
  EXPECT_EQ(d.barValues.correlation, 0.25f);

  // A NaN or -infinity can't be blended, as the result would stay non-finite, so the first finite
  // target is taken whole instead of in a step.
  MeterReadings finite = s;
  finite.rmsDb[1] = -30.0f;
  finite.peakDb[1] = -24.0f;
  d.Advance(finite, 0.016);
  EXPECT_EQ(d.barValues.rmsDb[1], -30.0f);
  EXPECT_EQ(d.readoutValues.rmsDb[1], -30.0f);
  EXPECT_EQ(d.barValues.peakDb[1], -24.0f);
}

}  // namespace
}  // namespace kelvane
