// Reset values versus measured silence: -90 means "nothing measured yet", -100 is the floor.
#include <gtest/gtest.h>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::Constant;
using test::Feed;
using test::PreparedEngine;
using test::Samples;
using test::Sine;

// These are flat indices 0 to 9. Indices 10 to 13 hold dynamicDb, balance and correlation, which
// rest at 0 instead of a decibel value, so the tests check those by name.
constexpr int kDbFields = 10;  // peak, maxPeak, heldPeak, rms, rmsHold: left and right

// EXPECT rather than ASSERT lets one run report every field that is off.
void ExpectResetReadings(const MeterReadings& r) {
  for (int i = 0; i < kDbFields; ++i) EXPECT_EQ(r[i], -90.0f) << "field " << i;
  EXPECT_EQ(r.dynamicDb[0], 0.0f);
  EXPECT_EQ(r.dynamicDb[1], 0.0f);
  EXPECT_EQ(r.balance, 0.0f);
  EXPECT_EQ(r.correlation, 0.0f);
}

// crossAvg sits on the engine, outside the two ChannelState objects, so comparing the channels
// alone would miss it.
void ExpectZeroState(const StereoMeterEngine& e) {
  for (const ChannelState& ch : e.channels) EXPECT_EQ(ch, ChannelState{});
  EXPECT_EQ(e.crossAvg, 0.0);
}

TEST(EngineReset, PrepareLeavesResetReadingsAndZeroState) {
  const StereoMeterEngine e = PreparedEngine();
  ExpectResetReadings(e.readings);
  ExpectZeroState(e);
}

TEST(EngineReset, ResetClearsMeasurementButKeepsPreparation) {
  StereoMeterEngine e = PreparedEngine(44100.0);
  // The two channels differ in level and frequency, so Reset has to clear unequal left and right
  // state.
  const Samples tone = Sine(0.7, 440.0, 20000);
  const Samples other = Sine(0.3, 660.0, 20000);
  test::FeedStereo(e, tone, other);
  // Proves that the tone was measured. Without it the checks after Reset could pass on an engine
  // that never left its reset state. A 0.7 peak is about -3.1 dB, well above the limit.
  ASSERT_GT(e.readings.peakDb[0], -10.0f);

  // A fresh engine at the same rate supplies the expected coefficients, so the test doesn't repeat
  // their formulas.
  const StereoMeterEngine prepared = PreparedEngine(44100.0);
  e.Reset();
  ExpectResetReadings(e.readings);
  ExpectZeroState(e);
  EXPECT_EQ(e.sampleRate, prepared.sampleRate);
  EXPECT_EQ(e.peakCoef, prepared.peakCoef);
  EXPECT_EQ(e.rmsCoef, prepared.rmsCoef);
  EXPECT_EQ(e.corrCoef, prepared.corrCoef);
  EXPECT_EQ(e.holdSamples, prepared.holdSamples);
}

struct SilenceCase {
  const char* name;
  bool stereo;
  bool withRight;
};

class EngineSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(EngineSilence, MeasuredSilenceReadsTheFloorNotTheResetValue) {
  const SilenceCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine();
  const Samples zeros = Constant(0.0, 64);
  // A null right pointer and the stereo flag vary independently, and all four combinations must
  // give the same readings.
  Feed(e, zeros, c.withRight ? &zeros : nullptr, c.stereo);

  for (int i = 0; i < kDbFields; ++i) EXPECT_EQ(e.readings[i], -100.0f) << "field " << i;
  EXPECT_EQ(e.readings.dynamicDb[0], 0.0f);
  EXPECT_EQ(e.readings.dynamicDb[1], 0.0f);
  EXPECT_EQ(e.readings.balance, 0.0f);
  EXPECT_EQ(e.readings.correlation, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineSilence,
                         ::testing::Values(SilenceCase{"Stereo", true, true}, SilenceCase{"Mono", false, false},
                                           SilenceCase{"MonoWithRight", false, true},
                                           SilenceCase{"StereoWithoutRight", true, false}),
                         test::CaseName{});

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST(EngineReadings, FlatIndexFollowsTheFieldOrder) {
  MeterReadings r;
  for (int i = 0; i < MeterReadings::kCount; ++i) r[i] = static_cast<float>(i);
  // The list has 14 entries: a smaller kCount would not compile, and a larger one would leave
  // trailing zeros that fail the comparison below.
  const float expected[MeterReadings::kCount] = {
      r.peakDb[0], r.peakDb[1],    r.maxPeakDb[0], r.maxPeakDb[1], r.heldPeakDb[0], r.heldPeakDb[1], r.rmsDb[0],
      r.rmsDb[1],  r.rmsHoldDb[0], r.rmsHoldDb[1], r.dynamicDb[0], r.dynamicDb[1],  r.balance,       r.correlation};
  for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_EQ(expected[i], static_cast<float>(i)) << i;
  const MeterReadings& constant = r;
  EXPECT_EQ(constant[13], r.correlation);
}

}  // namespace
}  // namespace kelvane
