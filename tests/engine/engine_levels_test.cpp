// Peak, RMS and dynamic figures of steady signals, and the -100 dB floor.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::Constant;
using test::PreparedEngine;
using test::Samples;
using test::Sine;

constexpr int kThreeSeconds = 144000;

Samples Square(double amplitude, int period, int frames) {
  Samples s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[i] = (i % period) < period / 2 ? amplitude : -amplitude;
  return s;
}

// One full-scale sample at the end of every `period` samples.
Samples PulseTrain(int period, int frames) {
  Samples s(static_cast<size_t>(frames), 0.0);
  for (int i = period - 1; i < frames; i += period) s[i] = 1.0;
  return s;
}

struct LevelCase {
  const char* name;
  std::function<Samples()> signal;
  int block;
  float peakDb;
  float rmsDb;
  float dynamicDb;
  float tolerance;
};

class EngineLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(EngineLevels, SteadySignalReadsItsLevels) {
  const LevelCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine();
  const Samples s = c.signal();
  test::FeedStereo(e, s, s, c.block);

  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_NEAR(e.readings.peakDb[ch], c.peakDb, c.tolerance);
    EXPECT_NEAR(e.readings.rmsDb[ch], c.rmsDb, c.tolerance);
    EXPECT_NEAR(e.readings.dynamicDb[ch], c.dynamicDb, c.tolerance);
    EXPECT_GE(e.readings.dynamicDb[ch], 0.0f);
    EXPECT_LE(e.readings.dynamicDb[ch], 24.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EngineLevels,
    ::testing::Values(
        // The 3.0103 dB offset makes a sine read the same RMS as its peak.
        LevelCase{"FullScaleSine", [] { return Sine(1.0, 1000.0, kThreeSeconds); }, 512, 0.0f, 0.0f, 0.0f, 0.01f},
        LevelCase{"HalfScaleSine", [] { return Sine(0.5, 1000.0, kThreeSeconds); }, 512, -6.0206f, -6.0206f, 0.0f,
                  0.01f},
        // DC and a square wave read 3.01 dB above their peak; the dynamic figure clamps at 0.
        LevelCase{"FullScaleDc", [] { return Constant(1.0, kThreeSeconds); }, 512, 0.0f, 3.0103f, 0.0f, 0.01f},
        LevelCase{"NegativeHalfDc", [] { return Constant(-0.5, kThreeSeconds); }, 512, -6.0206f, -3.0103f, 0.0f, 0.01f},
        LevelCase{"FullScaleSquare", [] { return Square(1.0, 48, kThreeSeconds); }, 512, 0.0f, 3.0103f, 0.0f, 0.01f},
        // Sparse pulses, read just after a pulse: peak 0, mean square at the top of its sawtooth.
        LevelCase{"PulseEvery96", [] { return PulseTrain(96, kThreeSeconds); }, 96, 0.0f, -16.7981f, 16.7981f, 0.01f},
        // A crest beyond 24 dB clamps the dynamic figure.
        LevelCase{"PulseEvery4800", [] { return PulseTrain(4800, kThreeSeconds); }, 4800, 0.0f, -33.0985f, 24.0f,
                  0.01f}),
    test::CaseName{});

TEST(EngineLevels, FullScaleSineHoldsAndMaxPeakReadZero) {
  StereoMeterEngine e = PreparedEngine();
  const Samples s = Sine(1.0, 1000.0, kThreeSeconds);
  test::FeedStereo(e, s, s);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(e.readings.maxPeakDb[ch], 0.0f);
    EXPECT_NEAR(e.readings.heldPeakDb[ch], 0.0f, 1e-4f);
    EXPECT_NEAR(e.readings.rmsHoldDb[ch], 0.0f, 0.01f);
    EXPECT_GE(e.readings.rmsHoldDb[ch], e.readings.rmsDb[ch]);
  }
}

struct FloorCase {
  const char* name;
  double level;
  float peakDb;  // the three peak fields
  float rmsDb;   // both RMS fields
};

class EngineFloor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(EngineFloor, QuietSignalsStopAtTheFloor) {
  const FloorCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine();
  const Samples dc = Constant(c.level, kThreeSeconds);
  test::FeedStereo(e, dc, dc);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(e.readings.peakDb[ch], c.peakDb);
    EXPECT_EQ(e.readings.maxPeakDb[ch], c.peakDb);
    EXPECT_EQ(e.readings.heldPeakDb[ch], c.peakDb);
    EXPECT_EQ(e.readings.rmsDb[ch], c.rmsDb);
    EXPECT_EQ(e.readings.rmsHoldDb[ch], c.rmsDb);
    EXPECT_EQ(e.readings.dynamicDb[ch], 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EngineFloor,
                         ::testing::Values(
                             // -120 dBFS: every field floors; the mean square (1e-12 at most) counts as silence.
                             FloorCase{"Minus120Db", 1e-6, -100.0f, -100.0f},
                             FloorCase{"Minus200Db", 1e-10, -100.0f, -100.0f},
                             // -100 dBFS: the peak floors, while the RMS is measured and reads floor plus offset.
                             FloorCase{"Minus100Db", 1e-5, -100.0f, -100.0f + 3.0103f}),
                         test::CaseName{});

TEST(EngineLevels, RmsOffsetIsAddedInSinglePrecision) {
  // The editor compares these figures with float thresholds, so their exact
  // float32 values matter: dB converted first, then the offset, then the difference.
  for (const double amplitude : {1.0, 0.7071, 0.1234, 0.003, 2.5e-5}) {
    SCOPED_TRACE(amplitude);
    StereoMeterEngine e = PreparedEngine();
    const Samples s = Sine(amplitude, 997.0, 30000);
    test::FeedMono(e, s);
    const ChannelState& ch = e.channels[0];
    const float rms = static_cast<float>(20.0 * std::log10(std::max(0.00001, std::sqrt(ch.meanSquare)))) + 3.0103f;
    const float peak = static_cast<float>(20.0 * std::log10(std::max(0.00001, ch.peak)));
    EXPECT_EQ(e.readings.rmsDb[0], rms);
    EXPECT_EQ(e.readings.peakDb[0], peak);
    EXPECT_EQ(e.readings.dynamicDb[0], std::clamp(peak - rms, 0.0f, 24.0f));
  }
}

}  // namespace
}  // namespace kelvane
