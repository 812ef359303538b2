// Prepare: the rate floor, the hold length and what odd rates do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::PreparedEngine;
using test::Samples;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxHold = std::numeric_limits<int32_t>::max();

TEST(EngineRates, ConstructionAndCoefficientsAt48k) {
  // Construction already sets the 48 kHz rate and its hold, but the peak coefficient stays 0 until
  // Prepare works it out.
  const StereoMeterEngine fresh;
  EXPECT_EQ(fresh.sampleRate, 48000.0);
  EXPECT_EQ(fresh.holdSamples, 144000);
  EXPECT_EQ(fresh.peakCoef, 0.0);

  const StereoMeterEngine e = PreparedEngine(48000.0);
  // The three values agree with exp(-1 / (seconds * rate)) for 0.38, 0.3 and 0.25 s; the first is
  // exp(-1 / 18240) = 0.99994518.
  EXPECT_NEAR(e.peakCoef, 0.99994518, 1e-8);
  EXPECT_NEAR(e.rmsCoef, 0.99993056, 1e-8);
  EXPECT_NEAR(e.corrCoef, 0.99991667, 1e-8);
}

// The first number is what Prepare is given; sampleRate and holdSamples are what the engine must
// store for it.
struct RateCase {
  const char* name;
  double rate;
  double sampleRate;
  int32_t holdSamples;
};

class EngineRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(EngineRates, PreparedRateAndHold) {
  const RateCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine(c.rate);
  EXPECT_EQ(e.sampleRate, c.sampleRate);
  EXPECT_EQ(e.holdSamples, c.holdSamples);
  for (const double coef : {e.peakCoef, e.rmsCoef, e.corrCoef}) {
    EXPECT_GT(coef, 0.0);
    // Exactly 1 is allowed: at an infinite rate the decay per sample vanishes. A coefficient above
    // 1 would make the levels grow by themselves.
    EXPECT_LE(coef, 1.0);
  }

  // Whatever the rate, measuring gives finite readings in their ranges.
  const Samples left = test::Sine(0.9, 1000.0, 20000);
  const Samples right = test::Sine(0.2, 300.0, 20000);
  test::FeedStereo(e, left, right);
  const MeterReadings& r = e.readings;
  for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_TRUE(std::isfinite(r[i])) << "field " << i;
  // Fields 0 to 9 are the decibel levels with the -100 floor; the later fields have ranges of
  // their own.
  for (int i = 0; i < 10; ++i) EXPECT_GE(r[i], -100.0f) << "field " << i;
  EXPECT_GE(r.balance, -1.0f);
  EXPECT_LE(r.balance, 1.0f);
  EXPECT_GE(r.correlation, -1.0f);
  EXPECT_LE(r.correlation, 1.0f);
}

// The hold is three times the stored rate: 3 * 44100.9 = 132302.7 becomes 132302. At 715827882 it
// is 2147483646, one below the int32_t maximum, and the next whole rate would pass it. Converting
// a double that does not fit is undefined in C++, so the limit has to be applied before the
// conversion. NaN compares false with everything, so the choice of the floor must not depend on a
// comparison with it being true.
INSTANTIATE_TEST_SUITE_P(
    Rates, EngineRates,
    ::testing::Values(RateCase{"Rate48000", 48000.0, 48000.0, 144000}, RateCase{"Rate44100", 44100.0, 44100.0, 132300},
                      RateCase{"Rate96000", 96000.0, 96000.0, 288000},
                      // Truncated toward zero.
                      RateCase{"Fractional", 44100.9, 44100.9, 132302},
                      RateCase{"JustAboveFloor", 8000.5, 8000.5, 24001},
                      // At or below 8 000 Hz, and anything that is not a number, the floor.
                      RateCase{"Floor", 8000.0, 8000.0, 24000}, RateCase{"BelowFloor", 4000.0, 8000.0, 24000},
                      RateCase{"Zero", 0.0, 8000.0, 24000}, RateCase{"Negative", -48000.0, 8000.0, 24000},
                      RateCase{"MinusInfinity", -kInf, 8000.0, 24000}, RateCase{"NaN", kNaN, 8000.0, 24000},
                      // The largest rate whose hold still fits, then saturation instead of an overflow.
                      RateCase{"LargestExactHold", 715827882.0, 715827882.0, 2147483646},
                      RateCase{"Huge", 1e12, 1e12, kMaxHold}, RateCase{"Largest", 1.7e308, 1.7e308, kMaxHold},
                      RateCase{"PlusInfinity", kInf, kInf, kMaxHold}),
    test::CaseName{});

TEST(EngineRates, BelowFloorBehavesAsFloor) {
  StereoMeterEngine low = PreparedEngine(4000.0);
  StereoMeterEngine floor = PreparedEngine(8000.0);
  // Exact equality holds because the rate is raised to the floor before the coefficients are
  // derived from it.
  EXPECT_EQ(low.peakCoef, floor.peakCoef);
  EXPECT_EQ(low.rmsCoef, floor.rmsCoef);
  EXPECT_EQ(low.corrCoef, floor.corrCoef);

  // An impulse is held for 24 000 samples, then follows the peak.
  const Samples impulse = [] {
    // One impulse and 24000 zeros end exactly on the last held sample, so the single zero fed
    // later is the first to follow.
    Samples s(24001, 0.0);
    s[0] = 1.0;
    return s;
  }();
  // The list holds pointers because a list of engines would hold copies, and the comparison after
  // the loop needs the originals to have been fed.
  for (StereoMeterEngine* e : {&low, &floor}) {
    test::FeedMono(*e, impulse);
    EXPECT_EQ(e->readings.heldPeakDb[0], 0.0f);
    const double zero[1] = {0.0};
    e->Process(zero, nullptr, 1, false);
    EXPECT_EQ(e->readings.heldPeakDb[0], e->readings.peakDb[0]);
    // 24001 samples at 8 kHz are just over 3 s, and at 22.86 dB/s the peak has fallen to about
    // -68.6 dB.
    EXPECT_LT(e->readings.heldPeakDb[0], -60.0f);
  }
  EXPECT_TRUE(test::SameMeasurement(low, floor));
}

TEST(EngineRates, PrepareAgainResets) {
  StereoMeterEngine e = PreparedEngine(48000.0);
  const Samples tone = test::Sine(0.5, 1000.0, 4800);
  test::FeedStereo(e, tone, tone);
  e.Prepare(96000.0);
  // Changing the rate discards the measurement, the maximum peak included: the tone's 0.5 must be
  // gone, as in an engine that was only ever prepared at 96 kHz.
  EXPECT_TRUE(test::SameMeasurement(e, PreparedEngine(96000.0)));
}

}  // namespace
}  // namespace kelvane
