// What the engine does with awkward input: non-finite samples, empty blocks,
// and blocks of any length.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "tests/engine/EngineSignals.h"

namespace kelvane {
namespace {

using test::PreparedEngine;
using test::SameMeasurement;
using test::Samples;
using test::Sine;

// A programme with tone, a burst, silence and a level change.
Samples Programme(double amplitude, double hz, int frames) {
  // The changes scale with the length: of 6000 frames, 1500 to 1799 carry the burst, 3000 to 3599
  // are zero, and from 4500 on the tone is ten times quieter.
  Samples s = Sine(amplitude, hz, frames);
  // Odd indices get 0.95 and even ones -0.9, so the maximum peak is 0.95 for each tone in this
  // file built by Programme, and every second burst sample ties with it.
  for (int i = frames / 4; i < frames / 4 + frames / 20; ++i) s[i] = (i % 2 ? 0.95 : -0.9);
  for (int i = frames / 2; i < frames / 2 + frames / 10; ++i) s[i] = 0.0;
  for (int i = 3 * frames / 4; i < frames; ++i) s[i] *= 0.1;
  return s;
}

// The value is kept as raw bits because a double literal cannot state a NaN's sign, quiet bit and
// payload.
struct BadSample {
  const char* name;
  uint64_t bits;
};

class EngineNonFinite : public ::testing::TestWithParam<BadSample> {};

TEST_P(EngineNonFinite, CountsAsSilence) {
  const double bad = std::bit_cast<double>(GetParam().bits);
  ASSERT_FALSE(std::isfinite(bad));

  Samples left = Programme(0.6, 440.0, 6000);
  Samples right = Programme(0.4, 550.0, 6000);
  Samples cleanLeft = left, cleanRight = right;
  // The strides differ so that bad samples meet a good one in the other channel, and also each
  // other: both channels are bad at frames 951, 2912 and 4873.
  for (int i = 100; i < 6000; i += 37) {
    left[i] = bad;
    cleanLeft[i] = 0.0;
  }
  for (int i = 50; i < 6000; i += 53) {
    right[i] = bad;
    cleanRight[i] = 0.0;
  }

  StereoMeterEngine withBad = PreparedEngine();
  StereoMeterEngine withZeros = PreparedEngine();
  test::FeedStereo(withBad, left, right, 256);
  test::FeedStereo(withZeros, cleanLeft, cleanRight, 256);
  // Replacing a bad sample must equal feeding 0.0, not skipping the frame: decay and hold counters
  // still advance by one, and the other channel's sample in that frame still counts.
  EXPECT_TRUE(SameMeasurement(withBad, withZeros));
  for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_TRUE(std::isfinite(withBad.readings[i])) << i;

  // A whole block of them is measured silence.
  StereoMeterEngine onlyBad = PreparedEngine();
  StereoMeterEngine silence = PreparedEngine();
  test::FeedStereo(onlyBad, Samples(64, bad), Samples(64, bad));
  test::FeedStereo(silence, Samples(64, 0.0), Samples(64, 0.0));
  EXPECT_TRUE(SameMeasurement(onlyBad, silence));
  EXPECT_EQ(onlyBad.readings.peakDb[0], -100.0f);
  EXPECT_EQ(onlyBad.readings.rmsDb[1], -100.0f);
}

// With all exponent bits set, a zero fraction means infinity and any other fraction a NaN, so the
// cases cover both signs and both the smallest and the fullest payload.
INSTANTIATE_TEST_SUITE_P(Values, EngineNonFinite,
                         ::testing::Values(BadSample{"PlusInfinity", 0x7FF0000000000000ull},
                                           BadSample{"MinusInfinity", 0xFFF0000000000000ull},
                                           BadSample{"QuietNaN", 0x7FF8000000000000ull},
                                           BadSample{"NegativeNaN", 0xFFF8000000000001ull},
                                           BadSample{"SignallingNaN", 0x7FF0000000000001ull},
                                           BadSample{"NaNAllPayload", 0x7FFFFFFFFFFFFFFFull}),
                         test::CaseName{});

void ExpectFiniteInRange(const MeterReadings& r) {
  for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_TRUE(std::isfinite(r[i])) << "field " << i;
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_GE(r.dynamicDb[ch], 0.0f);
    EXPECT_LE(r.dynamicDb[ch], 24.0f);
  }
  EXPECT_GE(r.balance, -1.0f);
  EXPECT_LE(r.balance, 1.0f);
  EXPECT_GE(r.correlation, -1.0f);
  EXPECT_LE(r.correlation, 1.0f);
}

// The right channel changes sign to force the NaN: frame 0 drives the cross average to minus
// infinity, and frame 1 adds plus infinity to it. Frame 2 is ordinary, yet the averages stay
// non-finite, because scaling an infinity or a NaN by a decay coefficient does not bring it back.
TEST(EngineInput, HugeFiniteSamplesAreMeasuredAndReadingsStayFinite) {
  // Only infinities and NaNs are replaced. Finite samples this large overflow
  // the squared averages to infinity (and the cross product to NaN), which
  // must not reach the readings as infinities or NaNs.
  constexpr double kMax = std::numeric_limits<double>::max();
  const double left[3] = {kMax, kMax, 0.5};
  const double right[3] = {-kMax, kMax, 0.5};
  StereoMeterEngine e = PreparedEngine();
  // One frame per call, since the readings are looked at between calls and each of the three
  // states has to be seen.
  for (int i = 0; i < 3; ++i) {
    e.Process(left + i, right + i, 1, true);
    SCOPED_TRACE(i);
    ExpectFiniteInRange(e.readings);
  }
  EXPECT_EQ(e.channels[0].maxPeak, kMax);
  // 20 * log10 of the largest double is about 6165 dB, so the maximum peak has a floor but no
  // ceiling near full scale.
  EXPECT_GT(e.readings.maxPeakDb[0], 6000.0f);

  StereoMeterEngine leftOnly = PreparedEngine();
  const double zero[1] = {0.0};
  leftOnly.Process(left, zero, 1, true);
  ExpectFiniteInRange(leftOnly.readings);
  // Infinite energy on the left against none on the right must still give the exact left end of
  // the range.
  EXPECT_EQ(leftOnly.readings.balance, -1.0f);

  // Only a reset clears the infinite averages. The 144000 frames that follow are 3 s, ten times
  // the 0.3 s RMS time, so the reading has settled at 20 * log10(0.5) = -6.02 dB.
  e.Reset();
  const Samples tone = Sine(0.5, 1000.0, 144000);
  test::FeedStereo(e, tone, tone);
  EXPECT_NEAR(e.readings.rmsDb[0], -6.02f, 0.01f);
}

struct EmptyCase {
  const char* name;
  bool nullLeft;
  int32_t frames;
};

class EngineEmptyBlock : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EngineEmptyBlock, ChangesNothing) {
  const EmptyCase& c = GetParam();
  StereoMeterEngine e = PreparedEngine();
  const Samples tone = Programme(0.5, 300.0, 3000);
  test::FeedStereo(e, tone, tone);
  // The engine is copied by value as a snapshot. Both passes of the loop compare with this same
  // copy, so a change made by the stereo call would also show after the mono call.
  const StereoMeterEngine before = e;

  // Full scale lies above the 0.95 maximum of the programme, so even one measured sample would
  // raise maxPeak. The 1024 samples also cover the largest frame count used, 512.
  const Samples loud(1024, 1.0);
  for (const bool stereo : {true, false}) {
    e.Process(c.nullLeft ? nullptr : loud.data(), loud.data(), c.frames, stereo);
    EXPECT_TRUE(SameMeasurement(e, before)) << "stereo " << stereo;
  }

  // Straight after a reset, the reset readings stay too.
  e.Reset();
  // Reset readings are not those of measured silence: maxPeakDb is -90 dB after a reset but -100
  // dB once silence is measured, so an empty block must not refresh them.
  const StereoMeterEngine reset = e;
  e.Process(c.nullLeft ? nullptr : loud.data(), loud.data(), c.frames, true);
  EXPECT_TRUE(SameMeasurement(e, reset));
}

// A null left pointer drops the block although the right one is valid and the frame count
// positive. Negative counts must be rejected as well as zero; the most negative one cannot even be
// negated in 32 bits.
INSTANTIATE_TEST_SUITE_P(Blocks, EngineEmptyBlock,
                         ::testing::Values(EmptyCase{"NullLeft", true, 512}, EmptyCase{"NullLeftNoFrames", true, 0},
                                           EmptyCase{"ZeroFrames", false, 0}, EmptyCase{"NegativeFrames", false, -1},
                                           EmptyCase{"MostNegativeFrames", false, std::numeric_limits<int32_t>::min()}),
                         test::CaseName{});

class EngineBlockSize : public ::testing::TestWithParam<int> {};

TEST_P(EngineBlockSize, SameResultWhateverTheBlockLength) {
  const int block = GetParam();
  // Long enough for the holds to run out and recapture.
  constexpr int kFrames = 240000;
  // The burst ends at frame 71999 with a 0.95 that restarts the hold. It lasts 144000 further
  // samples, through 215999, which leaves 24000 frames where the held peak follows the quieter
  // tone.
  const Samples left = Programme(0.7, 440.0, kFrames);
  const Samples right = Programme(0.3, 97.0, kFrames);

  for (const bool stereo : {true, false}) {
    SCOPED_TRACE(stereo);
    StereoMeterEngine whole = PreparedEngine();
    StereoMeterEngine pieces = PreparedEngine();
    test::Feed(whole, left, &right, stereo, kFrames);
    test::Feed(pieces, left, &right, stereo, block);
    EXPECT_TRUE(SameMeasurement(whole, pieces));
  }
}

// The hold's first following sample, frame 216000, starts a block of 64 but falls inside one of 7
// or 4096, so the expiry is tried both at a boundary and within a block. The lengths 7 and 4096
// also leave a remainder, 5 and 2432 frames.
INSTANTIATE_TEST_SUITE_P(Lengths, EngineBlockSize, ::testing::Values(1, 7, 64, 4096));

}  // namespace
}  // namespace kelvane
