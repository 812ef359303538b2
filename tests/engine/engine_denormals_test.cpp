// Long silences: the engine flushes subnormal values for speed, must give the
// readings plain arithmetic gives, and must hand the caller's FPU mode back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/framework/ScopedFlushDenormals.h"
#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::Constant;
using test::PreparedEngine;
using test::Samples;

// Five minutes at the 8 kHz floor: long enough for every state value (peak falls
// 22.86 dB/s from full scale) to pass the smallest normal double, about -6150 dB.
constexpr double kRate = 8000.0;
constexpr int kSilentSeconds = 300;

void BurstThenSilence(StereoMeterEngine& e) {
  const Samples burst = test::Sine(1.0, 1000.0, 4000, 0.0, kRate);
  const Samples quiet = test::Sine(0.8, 700.0, 4000, 0.3, kRate);
  test::FeedStereo(e, burst, quiet);
  const Samples zeros = Constant(0.0, 512);
  for (int done = 0; done < kSilentSeconds * static_cast<int>(kRate); done += 512) {
    e.Process(zeros.data(), zeros.data(), 512, true);
  }
}

TEST(EngineDenormals, LongSilenceReadsTheFloor) {
  StereoMeterEngine e = PreparedEngine(kRate);
  BurstThenSilence(e);
  for (int i = 0; i < 10; ++i) {
    if (i == 2 || i == 3) continue;  // maxPeakDb keeps the burst
    EXPECT_EQ(e.readings[i], -100.0f) << "field " << i;
  }
  EXPECT_EQ(e.readings.maxPeakDb[0], 0.0f);
  EXPECT_NEAR(e.readings.maxPeakDb[1], -1.94f, 0.01f);
  EXPECT_EQ(e.readings.dynamicDb[0], 0.0f);
  EXPECT_EQ(e.readings.dynamicDb[1], 0.0f);
  EXPECT_EQ(e.readings.balance, 0.0f);
  EXPECT_EQ(e.readings.correlation, 0.0f);
}

TEST(EngineDenormals, SignalAfterLongSilenceReadsAsAfterReset) {
  // Nothing of the burst survives the silence but the maximum peak.
  StereoMeterEngine e = PreparedEngine(kRate);
  BurstThenSilence(e);
  StereoMeterEngine fresh = PreparedEngine(kRate);
  const Samples left = test::Sine(0.01, 440.0, 8000, 0.0, kRate);
  const Samples right = test::Sine(0.02, 660.0, 8000, 0.0, kRate);
  test::FeedStereo(e, left, right);
  test::FeedStereo(fresh, left, right);
  for (int i = 0; i < MeterReadings::kCount; ++i) {
    if (i == 2 || i == 3) continue;
    EXPECT_EQ(e.readings[i], fresh.readings[i]) << "field " << i;
  }
}

#if KELVANE_HAS_MXCSR
TEST(EngineDenormals, StateHoldsNoSubnormalsAfterLongSilence) {
  StereoMeterEngine e = PreparedEngine(kRate);
  BurstThenSilence(e);
  for (const ChannelState& ch : e.channels) {
    for (const double v : {ch.peak, ch.heldPeak, ch.meanSquare, ch.rmsHold, ch.corrSquare}) {
      EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << v;
    }
  }
  EXPECT_NE(std::fpclassify(e.crossAvg), FP_SUBNORMAL);
}

class EngineFpuMode : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { saved_ = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(saved_); }

 private:
  unsigned saved_ = 0;
};

TEST_P(EngineFpuMode, CallersModeIsRestored) {
  constexpr unsigned kStatusFlags = 0x3F;  // sticky exception flags, not part of the mode
  StereoMeterEngine e = PreparedEngine();
  const Samples tone = test::Sine(0.5, 1000.0, 2048);
  const unsigned mode = (_mm_getcsr() & kStatusFlags) | GetParam();
  _mm_setcsr(mode);
  test::FeedStereo(e, tone, tone, 512);
  e.Process(tone.data(), nullptr, 100, false);
  const unsigned after = _mm_getcsr();
  _mm_setcsr(0x1F80);
  EXPECT_EQ(after & ~kStatusFlags, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineFpuMode,
                         ::testing::Values(0x1F80u,            // default: all masked, round to nearest
                                           0x1F80u | 0x8000u,  // flush to zero only
                                           0x1F80u | 0x0040u,  // denormals are zero only
                                           0x1F80u | 0x8040u,  // both
                                           0x1F80u | 0x6000u,  // round toward zero
                                           0x1F80u | 0x2000u | 0x8040u));
#endif

}  // namespace
}  // namespace kelvane
