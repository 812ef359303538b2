// One simulated hour of programme through the host boundary, much faster than real time:
// stereo with 32-bit host buffers (and a quarter hour mono with 64-bit ones), random block sizes (some larger than the
// set-up maximum), random reset requests and bypass toggles. After every block: the audio came out exactly as it went
// in, every published reading is finite and in range, the maximum peaks never fell without a reset, a bypassed block
// changed no reading, and a reset block's maximum peaks are that block's alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/support/ReadingsRange.h"
#include "tests/vst3/HostStubs.h"

#ifndef KELVANE_LONG_RUN_SECONDS
#define KELVANE_LONG_RUN_SECONDS 3600
#endif

namespace {

using namespace kelvane::vst3;
using kelvane::KelvaneMeter;
using kelvane::MeterReadings;
using kelvane::testing::Instance;
using kelvane::testing::ParamChanges;

constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 1024;
constexpr float kLoudest = 2.0f;  // the programme never exceeds +6 dBFS

// Small, fast and reproducible.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }  // 0 .. 1
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

// Programme material in stretches of a few seconds: tones, noise, silence, DC, square
// waves, clicks, one-sided and opposite-phase stereo, subnormals and, now and then, a
// non-finite sample, which the meter must count as silence.
class Programme {
 public:
  explicit Programme(uint64_t seed) : random_{seed} { NextStretch(); }

  template <class Sample>
  void Fill(Sample* left, Sample* right, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (--remaining_ <= 0) NextStretch();
      float l = 0.0f, r = 0.0f;
      switch (kind_) {
        case 0: {  // tone: a rotating phasor, no sin() per sample
          const double c = re_ * cosStep_ - im_ * sinStep_;
          im_ = re_ * sinStep_ + im_ * cosStep_;
          re_ = c;
          l = static_cast<float>(gainL_ * re_);
          r = static_cast<float>(gainR_ * re_);
          break;
        }
        case 1: {  // noise
          l = static_cast<float>(gainL_ * (2.0 * random_.Unit() - 1.0));
          r = static_cast<float>(gainR_ * (2.0 * random_.Unit() - 1.0));
          break;
        }
        case 2: break;                                                                  // silence
        case 3: l = static_cast<float>(gainL_), r = static_cast<float>(gainR_); break;  // DC
        case 4: {                                                                       // square
          const bool high = (remaining_ / 40) % 2 == 0;
          l = static_cast<float>(high ? gainL_ : -gainL_);
          r = static_cast<float>(high ? gainR_ : -gainR_);
          break;
        }
        case 5: {  // clicks on silence
          if (random_.Below(4000) == 0) l = static_cast<float>(gainL_), r = static_cast<float>(-gainR_);
          break;
        }
        default: {  // subnormal dust
          l = std::numeric_limits<float>::denorm_min() * static_cast<float>(random_.Below(64));
          r = -l;
          break;
        }
      }
      if (random_.Below(1 << 20) == 0) l = std::numeric_limits<float>::quiet_NaN();
      if (random_.Below(1 << 20) == 0)
        r = random_.Below(2) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      left[i] = static_cast<Sample>(l);
      right[i] = static_cast<Sample>(r);
    }
  }

 private:
  void NextStretch() {
    kind_ = random_.Below(7);
    remaining_ = static_cast<int>(kRate * (0.05 + 8.0 * random_.Unit()));
    const double level = static_cast<double>(kLoudest) * std::pow(random_.Unit(), 3.0);  // mostly quiet, sometimes hot
    gainL_ = level;
    gainR_ = level;
    switch (random_.Below(4)) {
      case 0: gainR_ = 0.0; break;                     // left only
      case 1: gainR_ = -level; break;                  // opposite phase
      case 2: gainR_ = level * random_.Unit(); break;  // unbalanced
      default: break;
    }
    const double w = 2.0 * M_PI * (20.0 + 15000.0 * random_.Unit()) / kRate;
    cosStep_ = std::cos(w);
    sinStep_ = std::sin(w);
    re_ = 1.0;
    im_ = 0.0;
  }

  Random random_;
  int kind_ = 0;
  int remaining_ = 0;
  double gainL_ = 0.0, gainR_ = 0.0;
  double cosStep_ = 1.0, sinStep_ = 0.0, re_ = 1.0, im_ = 0.0;
};

// The largest magnitude the meter counts in a block: non-finite samples count as silence.
template <class Sample>
float BlockMaxDb(const Sample* samples, int frames) {
  double peak = 0.0;
  for (int i = 0; i < frames; ++i) {
    const auto x = static_cast<double>(samples[i]);
    if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
  }
  return static_cast<float>(20.0 * std::log10(std::max(peak, 0.00001)));
}

template <class Sample>
void RunProgramme(int channels, int64_t seconds, uint64_t seed) {
  const int sampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;
  kelvane::vst3::IPluginFactory* factory = kelvane::GetModuleFactory();
  ASSERT_NE(factory, nullptr);
  Instance instance;
  ASSERT_TRUE(instance.Create(factory));
  KelvaneMeter* meter = KelvaneMeter::FromUnknown(instance.component);
  ASSERT_NE(meter, nullptr);
  ASSERT_TRUE(instance.Prepare(channels, sampleSize, kMaxBlock, kRate));

  Random random{seed};
  Programme programme(seed * 31 + 7);
  constexpr int kLargestBlock = 4 * kMaxBlock;
  std::vector<Sample> inL(kLargestBlock), inR(kLargestBlock), outL(kLargestBlock), outR(kLargestBlock);
  Sample* inputs[2] = {inL.data(), inR.data()};
  Sample* outputs[2] = {outL.data(), outR.data()};
  const ParamChanges bypassOn = kelvane::testing::BypassChange(1.0);
  const ParamChanges bypassOff = kelvane::testing::BypassChange(0.0);

  const int64_t totalFrames = static_cast<int64_t>(static_cast<double>(seconds) * kRate);
  const float loudestDb = 20.0f * std::log10(kLoudest) + 1e-3f;
  bool bypassed = false;
  MeterReadings previous = meter->model.publishedReadings.Load();
  int64_t done = 0, blocks = 0, resets = 0, toggles = 0, failures = 0;

  while (done < totalFrames && failures < 5) {
    // Mostly host-sized blocks; now and then empty, tiny or larger than set up.
    int frames;
    switch (random.Below(16)) {
      case 0: frames = 0; break;
      case 1: frames = 1 + random.Below(8); break;
      case 2: frames = kMaxBlock + 1 + random.Below(kLargestBlock - kMaxBlock); break;
      default: frames = 32 + random.Below(kMaxBlock - 31); break;
    }
    frames = static_cast<int>(std::min<int64_t>(frames, totalFrames - done));
    programme.Fill(inL.data(), inR.data(), frames);
    if (channels == 1) std::copy(inL.begin(), inL.begin() + frames, inR.begin());  // what a mono meter sees twice

    const bool resetAsked = random.Below(2000) == 0;
    if (resetAsked) meter->model.resetRequested.store(1);
    ParamChanges changes;
    bool toggled = false;
    if (random.Below(3000) == 0) {
      changes = bypassed ? bypassOff : bypassOn;
      bypassed = !bypassed;
      toggled = true;
      ++toggles;
    }
    const bool resetTaken = meter->model.resetRequested.load() != 0 && !bypassed;

    const tresult result =
        instance.Process(sampleSize, frames, reinterpret_cast<void**>(inputs), reinterpret_cast<void**>(outputs),
                         channels, channels, toggled ? &changes : nullptr);
    const MeterReadings now = meter->model.publishedReadings.Load();
    ++blocks;
    done += frames;
    resets += resetTaken ? 1 : 0;

    std::string problem;
    if (result != kResultOk) problem = "process refused the block";
    if (problem.empty() && (std::memcmp(inL.data(), outL.data(), sizeof(Sample) * frames) != 0 ||
                            (channels == 2 && std::memcmp(inR.data(), outR.data(), sizeof(Sample) * frames) != 0))) {
      problem = "audio out differs from audio in";
    }
    if (problem.empty()) problem = kelvane::testing::ReadingsRangeProblem(now);
    for (int c = 0; c < 2 && problem.empty(); ++c) {
      if (now.peakDb[c] > loudestDb || now.maxPeakDb[c] > loudestDb) problem = "a peak above the loudest sample";
      if (bypassed && std::memcmp(&now, &previous, sizeof now) != 0) problem = "a bypassed block changed a reading";
      if (!resetTaken && now.maxPeakDb[c] < previous.maxPeakDb[c] && previous.maxPeakDb[c] != -90.0f) {
        problem = "a maximum peak fell without a reset";
      }
      if (resetTaken && frames > 0) {
        const float expected = BlockMaxDb(c == 0 ? inL.data() : inR.data(), frames);
        if (std::fabs(now.maxPeakDb[c] - expected) > 1e-4f) problem = "after a reset the maximum is not the block's";
      }
      if (resetTaken && frames == 0 && now.maxPeakDb[c] != -90.0f) problem = "an empty reset block measured";
    }
    if (resetTaken && meter->model.resetRequested.load() != 0) problem = "the reset request was not taken";
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << problem << " at block " << blocks << " (" << frames << " frames, "
                    << static_cast<double>(done) / kRate << " s, bypass " << bypassed << ")";
    }
    previous = now;
  }

  EXPECT_EQ(done, totalFrames);
  EXPECT_GT(resets, 0);
  EXPECT_GT(toggles, 1);
  ::testing::Test::RecordProperty("blocks", std::to_string(blocks));
  ::testing::Test::RecordProperty("resets", std::to_string(resets));
  ::testing::Test::RecordProperty("bypass_toggles", std::to_string(toggles));
  instance.Destroy();
  factory->release();
}

TEST(LongRunTest, StereoHourIn32BitKeepsAudioExactAndReadingsSound) {
  RunProgramme<float>(2, KELVANE_LONG_RUN_SECONDS, 0x6b656c76616e65ull);
}

TEST(LongRunTest, MonoQuarterHourIn64BitKeepsAudioExactAndReadingsSound) {
  RunProgramme<double>(1, KELVANE_LONG_RUN_SECONDS / 4, 0x71756f72656c6cull);
}

}  // namespace
