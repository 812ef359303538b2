// The engine against the plain scalar loop it replaces: state and readings bit for
// bit after every block, on the signals users feed and on the awkward ones.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "tests/engine/EngineSignals.h"
#include "tests/engine/ScalarReference.h"

namespace kelvane {
namespace {

using test::Samples;

// One engine and its reference twin, fed the same blocks and compared after each.
class Twins {
 public:
  explicit Twins(double rate) {
    engine_.Prepare(rate);
    reference_.Prepare(rate);
  }

  // Feeds `left`/`right` in blocks whose lengths cycle through `blocks`.
  void Feed(const Samples& left, const Samples& right, bool stereo, const std::vector<int>& blocks) {
    size_t start = 0;
    for (size_t k = 0; start < left.size(); ++k) {
      const int n = std::min(blocks[k % blocks.size()], static_cast<int>(left.size() - start));
      engine_.Process(left.data() + start, right.data() + start, n, stereo);
      reference::Process(reference_, left.data() + start, right.data() + start, n, stereo);
      start += static_cast<size_t>(n);
      ASSERT_TRUE(test::SameMeasurement(engine_, reference_))
          << "after " << start << " frames (block of " << n << ")" << Describe();
    }
  }

  void Reset() {
    engine_.Reset();
    reference_.Reset();
  }

  // The same change to both engines' state.
  template <class Change>
  void Set(Change change) {
    change(engine_);
    change(reference_);
  }

  const StereoMeterEngine& Engine() const { return engine_; }

 private:
  std::string Describe() const {
    std::string s;
    for (int c = 0; c < 2; ++c) {
      const ChannelState& e = engine_.channels[c];
      const ChannelState& r = reference_.channels[c];
      s += "\n channel " + std::to_string(c) + ": peak " + Pair(e.peak, r.peak) + " max " + Pair(e.maxPeak, r.maxPeak) +
           " held " + Pair(e.heldPeak, r.heldPeak) + " ms " + Pair(e.meanSquare, r.meanSquare) + " rmsHold " +
           Pair(e.rmsHold, r.rmsHold) + " corr " + Pair(e.corrSquare, r.corrSquare) + " left " +
           std::to_string(e.peakHoldLeft) + "/" + std::to_string(r.peakHoldLeft) + " rmsLeft " +
           std::to_string(e.rmsHoldLeft) + "/" + std::to_string(r.rmsHoldLeft);
    }
    return s + "\n cross " + Pair(engine_.crossAvg, reference_.crossAvg);
  }
  static std::string Pair(double a, double b) {
    char text[80];
    std::snprintf(text, sizeof text, "%a/%a", a, b);
    return text;
  }

  StereoMeterEngine engine_;
  StereoMeterEngine reference_;
};

// Noise and two tones whose level wanders, sometimes falling silent: like a mix,
// with loud moments the holds capture and quiet stretches in which they run out.
Samples Music(int frames, uint32_t seed, double rate = test::kRate) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double hz = 110.0 + seed % 7 * 97.0;
  Samples s(static_cast<size_t>(frames));
  double level = 0.5;
  for (int i = 0; i < frames; ++i) {
    if (i % 2400 == 0) level = noise(random) > 0.7 ? 0.0 : 0.6 + 0.4 * noise(random);
    const double t = i / rate;
    s[static_cast<size_t>(i)] = level * (0.4 * std::sin(2.0 * std::numbers::pi * hz * t) +
                                         0.2 * std::sin(2.0 * std::numbers::pi * 3.1 * hz * t) + 0.3 * noise(random));
  }
  return s;
}

struct SignalCase {
  const char* name;
  Samples left, right;
  double rate;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<SignalCase> Signals() {
  constexpr int kHold = 144000;
  Samples impulse = test::Constant(0.0, kHold + 30000);
  impulse[0] = 1.0;
  const Samples sine = test::Sine(1.0, 1000.0, 96000);
  const Samples quiet = test::Sine(0.01, 440.0, 48000);
  Samples burst = test::Sine(1.0, 1000.0, 4000, 0.0, 8000.0);
  burst.resize(8000 * 40, 0.0);
  // Loud, 40 dB quieter, then a fade to silence.
  Samples steps = Music(96000, 8);
  for (int i = 24000; i < 96000; ++i) steps[static_cast<size_t>(i)] *= i < 48000 ? 0.01 : 0.01 * (96000 - i) / 48000.0;
  const Samples huge = test::Sine(1e150, 1000.0, 20000);
  return {
      {"ImpulseThenSilence", impulse, impulse, test::kRate},
      {"FullScaleSine", sine, sine, test::kRate},
      {"OppositePhase", sine, test::Scaled(sine, -1.0), test::kRate},
      {"LeftOnly", sine, test::Constant(0.0, 96000), test::kRate},
      {"RightTwiceLeft", test::Scaled(sine, 0.25), test::Scaled(sine, 0.5), test::kRate},
      {"Quiet", quiet, test::Scaled(quiet, 0.5), test::kRate},
      {"Silence", test::Constant(0.0, 20000), test::Constant(0.0, 20000), test::kRate},
      {"SilenceOfNegativeZeros", test::Constant(-0.0, 20000), test::Constant(0.0, 20000), test::kRate},
      {"DcSteps", test::Constant(0.5, 30000), test::Constant(-0.25, 30000), test::kRate},
      {"BurstThenSilenceAtTheFloor", burst, test::Scaled(burst, 0.8), 8000.0},
      {"StepDownThenFade", steps, steps, test::kRate},
      {"StepDownThenFadeOpposite", steps, test::Scaled(steps, -1.0), test::kRate},
      {"HugeSameSignal", huge, huge, test::kRate},
      {"HugeAndLoud", huge, test::Scaled(sine, 1e120), test::kRate},
      {"MusicAt44k", Music(300000, 3, 44100.0), Music(300000, 4, 44100.0), 44100.0},
      {"MusicAtTheFloor", Music(100000, 5, 8000.0), Music(100000, 6, 8000.0), 4000.0},
  };
}

class EngineMatchesReference : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EngineMatchesReference, OnTheTestSignals) {
  const SignalCase& c = GetParam();
  for (const bool stereo : {true, false}) {
    for (const std::vector<int>& blocks : std::vector<std::vector<int>>{{512}, {1}, {255, 256, 257}, {4096, 7}}) {
      if (blocks[0] == 1 && c.left.size() > 50000) continue;  // one frame at a time only where short
      SCOPED_TRACE(testing::Message() << "stereo " << stereo << " first block " << blocks[0]);
      Twins twins(c.rate);
      twins.Feed(c.left, c.right, stereo, blocks);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EngineMatchesReference, ::testing::ValuesIn(Signals()), test::CaseName{});

TEST(EngineReference, MusicInBlocksOfEveryLength) {
  std::vector<int> lengths(600);
  for (int n = 1; n <= 600; ++n) lengths[static_cast<size_t>(n - 1)] = n;
  std::shuffle(lengths.begin(), lengths.end(), std::mt19937(17));
  const Samples left = Music(600 * 601 / 2, 11), right = Music(600 * 601 / 2, 12);
  for (const bool stereo : {true, false}) {
    SCOPED_TRACE(stereo);
    Twins twins(test::kRate);
    twins.Feed(left, right, stereo, lengths);
  }
}

// Non-finite, subnormal, huge and signed-zero samples scattered through music,
// in runs and alone, in either channel.
TEST(EngineReference, AwkwardSamples) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double awkward[] = {kInf,
                            -kInf,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::bit_cast<double>(0xFFF8000000000001ull),
                            std::bit_cast<double>(0x7FF0000000000001ull),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::bit_cast<double>(0x000FFFFFFFFFFFFFull),
                            std::numeric_limits<double>::min(),
                            -0.0,
                            0.0,
                            1e-160,
                            std::numeric_limits<double>::max()};
  std::mt19937 random(23);
  for (const double bad : awkward) {
    SCOPED_TRACE(bad);
    Samples left = Music(40000, 13), right = Music(40000, 14);
    for (int k = 0; k < 60; ++k) {
      Samples& s = random() % 2 ? left : right;
      const size_t at = random() % s.size();
      const size_t run = random() % 3 == 0 ? random() % 700 : 1;
      for (size_t i = at; i < std::min(s.size(), at + run); ++i) s[i] = bad;
    }
    for (const bool stereo : {true, false}) {
      Twins twins(test::kRate);
      twins.Feed(left, right, stereo, {512, 100, 256, 1, 300});
    }
  }
  // Silence made of subnormals: a held peak may keep one as it came.
  const Samples tiny = test::Constant(std::numeric_limits<double>::denorm_min() * 3, 3000);
  Twins twins(test::kRate);
  twins.Feed(tiny, test::Scaled(tiny, -2.0), true, {256, 77});
  twins.Feed(Music(2000, 9), tiny, true, {256});
  twins.Feed(tiny, tiny, true, {1, 300});
}

// A new peak exactly on the last held sample, on the first following one, and an
// equal one, with the block boundaries before, at and after it.
TEST(EngineReference, HoldBoundaries) {
  constexpr int kHold = 24000;  // 3 s at the floor
  for (const int offset : {-1, 0, 1, 2}) {
    for (const double level : {1.0, 0.5, 0.25}) {
      for (const int block : {1, 64, 255, 256, 257, 1000, 4096}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset << " level " << level << " block " << block);
        Samples left = test::Constant(0.0, 3 * kHold);
        Samples right = test::Sine(0.2, 50.0, 3 * kHold, 0.0, 8000.0);
        left[10] = 0.5;
        // Captured at 10, held through sample 10 + kHold, following after.
        left[static_cast<size_t>(10 + kHold + offset)] = level;
        right[static_cast<size_t>(10 + 2 * kHold + offset)] = 1.0;
        Twins twins(8000.0);
        twins.Feed(left, right, true, {block, block + 1});
      }
    }
  }
}

// Once the holds have run out, in a silence, the held values follow their levels
// until a sample rises to meet one: after an impulse (the peak above the RMS) or
// a tone (the RMS above the peak by then), clicks of every size, so that some meet
// only the peak's hold and some only the RMS hold; on one channel, then the other.
TEST(EngineReference, AfterTheHoldsRunOut) {
  constexpr double kFloor = 8000.0;  // holds last 24 000 samples
  for (const bool impulse : {true, false}) {
    for (double click = 1e-6; click < 1e-2; click *= 1.5) {
      Samples left = test::Constant(0.0, 40000), right = left;
      if (impulse) {
        left[0] = 1.0;
        right[0] = -0.8;
      } else {
        left = test::Sine(0.5, 100.0, 4000, 0.0, kFloor);
        right = test::Sine(0.4, 150.0, 4000, 0.0, kFloor);
        left.resize(40000, 0.0);
        right.resize(40000, 0.0);
      }
      left[28800] = click;
      right[33000] = -click;
      for (const int block : {1, 256, 1000}) {
        SCOPED_TRACE(testing::Message() << (impulse ? "impulse" : "tone") << ", click " << click << ", block "
                                        << block);
        Twins twins(kFloor);
        twins.Feed(left, right, true, {block, block + 3});
      }
    }
  }
}

// The held RMS is captured again by a root equal to it, also when the mean square beneath is a
// unit in the last place or two lower: the mean squares are frozen just below, at and above the
// held value squared, while the hold lasts and once it has run out.
TEST(EngineReference, HeldRmsTiesOfRoots) {
  struct Case {
    double below;  // the mean square is the held value squared minus this many units in the last place
    bool captured;
  };
  // The root of 1.5625 - 2^-52 rounds to 1.25 again; that of 1.5625 - 2^-51 to the double below.
  const Case cases[] = {{-1.0, true}, {0.0, true}, {1.0, true}, {2.0, false}, {3.0, false}, {1e6, false}};
  for (const Case& c : cases) {
    for (const int holdLeft : {100000, 0}) {
      for (const int block : {1, 64, 300}) {
        SCOPED_TRACE(testing::Message() << c.below << " units below, hold left " << holdLeft << ", block " << block);
        Twins twins(test::kRate);
        twins.Set([&](StereoMeterEngine& e) {
          e.peakCoef = e.rmsCoef = e.corrCoef = 1.0;  // every average stays as it is
          for (ChannelState& ch : e.channels) {
            ch.peak = ch.maxPeak = ch.heldPeak = 0.5;
            ch.rmsHold = 1.25;
            ch.peakHoldLeft = ch.rmsHoldLeft = holdLeft;
          }
          e.channels[0].meanSquare = 1.5625 - c.below * 0x1p-52;
          e.channels[1].meanSquare = 0.25;
        });
        const Samples silence = test::Constant(0.0, 600);
        twins.Feed(silence, silence, true, {block});
        // Once the hold has run out, the held value follows the root and the next one ties.
        const ChannelState& left = twins.Engine().channels[0];
        EXPECT_EQ(left.rmsHoldLeft == twins.Engine().holdSamples, c.captured || holdLeft == 0) << left.rmsHoldLeft;
      }
    }
  }
}

TEST(EngineReference, AbsurdRates) {
  const double rates[] = {0.0,
                          -48000.0,
                          1.0,
                          7999.999,
                          8000.0,
                          8000.5,
                          192000.0,
                          1e9,
                          1e12,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  const Samples left = Music(30000, 21), right = Music(30000, 22);
  for (const double rate : rates) {
    SCOPED_TRACE(rate);
    Twins twins(rate);
    twins.Feed(left, right, true, {512, 3, 700});
    twins.Reset();
    twins.Feed(right, left, false, {256});
  }
}

}  // namespace
}  // namespace kelvane
