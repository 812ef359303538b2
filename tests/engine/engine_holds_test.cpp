// The decaying peak, the 3-second holds and the never-decaying maximum.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::Constant;
using test::PreparedEngine;
using test::Samples;

constexpr int kHold = 144000;  // 3 s at 48 kHz

void FeedSilence(StereoMeterEngine& e, int frames, int block = 1000) {
  const Samples zeros = Constant(0.0, block);
  while (frames > 0) {
    const int n = std::min(block, frames);
    e.Process(zeros.data(), zeros.data(), n, true);
    frames -= n;
  }
}

void FeedImpulse(StereoMeterEngine& e, double value = 1.0) {
  const double one[1] = {value};
  e.Process(one, one, 1, true);
}

TEST(EngineHolds, ImpulseDecaysAtTheDesignedRate) {
  StereoMeterEngine e = PreparedEngine();
  FeedImpulse(e);
  EXPECT_EQ(e.readings.peakDb[0], 0.0f);
  FeedSilence(e, 48000);
  EXPECT_NEAR(e.readings.peakDb[0], -22.8576f, 0.001f);
  const float afterOneSecond = e.readings.peakDb[0];
  FeedSilence(e, 48000);
  EXPECT_NEAR(afterOneSecond - e.readings.peakDb[0], 22.8576f, 0.001f);
}

TEST(EngineHolds, ImpulseHeldForThreeSecondsThenFollowsThePeak) {
  StereoMeterEngine e = PreparedEngine();
  FeedImpulse(e);
  // Held through the impulse and kHold further samples, checked at every block end.
  for (int done = 0; done < kHold; done += 1000) {
    FeedSilence(e, 1000);
    ASSERT_EQ(e.readings.heldPeakDb[0], 0.0f) << "after " << done + 1000 << " silent samples";
  }
  EXPECT_EQ(e.channels[0].peakHoldLeft, 0);
  EXPECT_LT(e.readings.peakDb[0], -68.0f);

  FeedSilence(e, 1);
  EXPECT_EQ(e.readings.heldPeakDb[0], e.readings.peakDb[0]);
  EXPECT_NEAR(e.readings.heldPeakDb[0], -68.5733f, 0.001f);

  FeedSilence(e, 12345);
  EXPECT_EQ(e.readings.heldPeakDb[0], e.readings.peakDb[0]);
  EXPECT_EQ(e.readings.heldPeakDb[1], e.readings.peakDb[1]);
  EXPECT_EQ(e.readings.maxPeakDb[0], 0.0f);
  EXPECT_EQ(e.readings.maxPeakDb[1], 0.0f);
}

TEST(EngineHolds, MaxPeakOnlyGrowsUntilReset) {
  StereoMeterEngine e = PreparedEngine();
  FeedImpulse(e, 0.5);
  FeedSilence(e, 10 * 48000);
  EXPECT_EQ(e.channels[0].maxPeak, 0.5);
  FeedImpulse(e, -0.25);
  EXPECT_EQ(e.channels[0].maxPeak, 0.5);
  FeedImpulse(e, -0.75);
  EXPECT_EQ(e.channels[0].maxPeak, 0.75);
  e.Reset();
  EXPECT_EQ(e.readings.maxPeakDb[0], -90.0f);
}

struct RecaptureCase {
  const char* name;
  double second;      // sample arriving while the first (0.5) is held
  double heldAfter;   // held value right after it
  int holdLeftAfter;  // counter right after it
};

class EngineHoldRecapture : public ::testing::TestWithParam<RecaptureCase> {};

TEST_P(EngineHoldRecapture, SampleDuringHold) {
  const RecaptureCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine();
  FeedImpulse(e, 0.5);
  FeedSilence(e, 1000);
  ASSERT_EQ(e.channels[0].peakHoldLeft, kHold - 1000);
  FeedImpulse(e, c.second);
  EXPECT_EQ(e.channels[0].heldPeak, c.heldAfter);
  EXPECT_EQ(e.channels[0].peakHoldLeft, c.holdLeftAfter);
}

INSTANTIATE_TEST_SUITE_P(Samples, EngineHoldRecapture,
                         ::testing::Values(
                             // A tie captures again and restarts the hold.
                             RecaptureCase{"Equal", 0.5, 0.5, kHold}, RecaptureCase{"EqualNegative", -0.5, 0.5, kHold},
                             RecaptureCase{"Higher", 0.6, 0.6, kHold},
                             // A lower sample only counts the hold down.
                             RecaptureCase{"Lower", 0.4999, 0.5, kHold - 1001}),
                         test::CaseName{});

TEST(EngineHolds, RmsEqualToTheHeldRmsRestartsTheHold) {
  // Freeze the mean square (coefficient 1) so the RMS is exactly 0.5 or just below.
  for (const double meanSquare : {0.25, std::nextafter(0.25, 0.0)}) {
    StereoMeterEngine e = PreparedEngine();
    e.rmsCoef = 1.0;
    for (ChannelState& ch : e.channels) {
      ch.meanSquare = meanSquare;
      ch.rmsHold = 0.5;
      ch.rmsHoldLeft = 10;
    }
    FeedSilence(e, 1);
    const bool tie = meanSquare == 0.25;
    EXPECT_EQ(e.channels[0].rmsHoldLeft, tie ? kHold : 9) << meanSquare;
    EXPECT_EQ(e.channels[0].rmsHold, 0.5);
  }
}

TEST(EngineHolds, HeldPeakRecapturedWhileFollowing) {
  StereoMeterEngine e = PreparedEngine();
  FeedImpulse(e, 1.0);
  FeedSilence(e, kHold + 48000);
  ASSERT_EQ(e.readings.heldPeakDb[0], e.readings.peakDb[0]);
  FeedImpulse(e, 0.01);  // -40 dB, above the followed peak (about -91 dB)
  EXPECT_EQ(e.channels[0].heldPeak, 0.01);
  EXPECT_EQ(e.channels[0].peakHoldLeft, kHold);
}

TEST(EngineHolds, RmsHeldForThreeSecondsThenFollowsTheRms) {
  StereoMeterEngine e = PreparedEngine();
  // A rising mean square captures the held RMS on every sample up to the last.
  const Samples dc = Constant(0.5, 2 * 48000);
  test::FeedStereo(e, dc, dc);
  const float heldLevel = e.readings.rmsHoldDb[0];
  EXPECT_EQ(heldLevel, e.readings.rmsDb[0]);
  EXPECT_EQ(e.channels[0].rmsHoldLeft, kHold);

  FeedSilence(e, kHold);
  EXPECT_EQ(e.readings.rmsHoldDb[0], heldLevel);
  EXPECT_LT(e.readings.rmsDb[0], heldLevel - 40.0f);  // 3 s at 0.3 s: -43.4 dB

  FeedSilence(e, 1);
  EXPECT_EQ(e.readings.rmsHoldDb[0], e.readings.rmsDb[0]);
  EXPECT_EQ(e.readings.rmsHoldDb[1], e.readings.rmsDb[1]);
}

}  // namespace
}  // namespace kelvane
