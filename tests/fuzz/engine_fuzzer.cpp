// The meter engine under arbitrary blocks, rates and resets. Checked after every step:
// the readings stay finite and in range, the maximum peaks never fall without a reset,
// empty or pointerless blocks change nothing, and measuring a block in two pieces gives
// exactly the state of measuring it whole, which is the state the plain scalar loop reaches.
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin/StereoMeterEngine.h"
#include "tests/engine/ScalarReference.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/ReadingsRange.h"

namespace {

using kelvane::MeterReadings;
using kelvane::StereoMeterEngine;

bool SameBits(const MeterReadings& a, const MeterReadings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameState(const StereoMeterEngine& a, const StereoMeterEngine& b) {
  return a.channels[0] == b.channels[0] && a.channels[1] == b.channels[1] &&
         std::memcmp(&a.crossAvg, &b.crossAvg, sizeof a.crossAvg) == 0 && SameBits(a.readings, b.readings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvane::fuzz::FuzzInput in(data, size);
  StereoMeterEngine whole;  // measures each block in one call
  StereoMeterEngine split;  // measures each block in two calls
  StereoMeterEngine plain;  // the scalar reference
  whole.Prepare(48000.0);
  split.Prepare(48000.0);
  plain.Prepare(48000.0);
  // The reset value -90 means "nothing measured yet"; measured silence may read lower.
  constexpr float kNothingMeasured = -HUGE_VALF;
  float lastMax[2] = {kNothingMeasured, kNothingMeasured};
  bool monoSinceReset = true;
  std::vector<double> left, right;

  for (int step = 0; step < 64 && !in.Empty(); ++step) {
    switch (in.Byte() % 8) {
      case 0: {  // a new rate, as the reset callback does
        const double rate = in.Bool() ? in.Value<double>(192000.0) : static_cast<double>(in.Range(0, 400000));
        whole.Prepare(rate);
        split.Prepare(rate);
        plain.Prepare(rate);
        FUZZ_CHECK(whole.sampleRate >= StereoMeterEngine::kMinSampleRate, "rate %g", whole.sampleRate);
        FUZZ_CHECK(whole.holdSamples > 0, "hold %d", whole.holdSamples);
        FUZZ_CHECK(SameBits(whole.readings, MeterReadings{}), "Prepare must leave reset readings");
        lastMax[0] = lastMax[1] = kNothingMeasured;
        monoSinceReset = true;
        break;
      }
      case 1:
        whole.Reset();
        split.Reset();
        plain.Reset();
        lastMax[0] = lastMax[1] = kNothingMeasured;
        monoSinceReset = true;
        break;
      case 2: {  // nothing to measure: a null left pointer or no frames
        const StereoMeterEngine before = whole;
        const int32_t frames = static_cast<int32_t>(in.Range(-3, 2));
        double sample = 0.5;
        if (in.Bool()) {
          whole.Process(nullptr, &sample, frames < 1 ? 1 : frames, in.Bool());
        } else {
          whole.Process(&sample, &sample, frames < 1 ? frames : 0, in.Bool());
        }
        FUZZ_CHECK(SameState(before, whole), "an empty block changed the engine");
        break;
      }
      default: {  // a block of samples
        const int frames = static_cast<int>(in.Range(1, 2048));
        const bool stereo = in.Bool();
        const bool nullRight = (in.Byte() & 7) == 0;
        const double scale = in.Value<double>(1.0);
        left.assign(static_cast<size_t>(frames), 0.0);
        right.assign(static_cast<size_t>(frames), 0.0);
        // A run of input-chosen samples, then the pattern repeats, so short inputs make long blocks.
        const int distinct = static_cast<int>(in.Range(1, 64));
        for (int i = 0; i < distinct && i < frames; ++i) {
          left[static_cast<size_t>(i)] = in.Value<double>(scale);
          right[static_cast<size_t>(i)] = in.Value<double>(scale);
        }
        for (int i = distinct; i < frames; ++i) {
          left[static_cast<size_t>(i)] = left[static_cast<size_t>(i % distinct)];
          right[static_cast<size_t>(i)] = right[static_cast<size_t>(i % distinct)];
        }
        const double* r = nullRight ? nullptr : right.data();
        whole.Process(left.data(), r, frames, stereo);
        const int cut = static_cast<int>(in.Range(0, frames));
        split.Process(left.data(), r, cut, stereo);
        split.Process(left.data() + cut, r == nullptr ? nullptr : r + cut, frames - cut, stereo);
        FUZZ_CHECK(SameState(whole, split), "a block measured in two pieces (cut %d of %d) differs", cut, frames);
        kelvane::reference::Process(plain, left.data(), r, frames, stereo);
        FUZZ_CHECK(SameState(whole, plain), "a block of %d frames differs from the scalar loop", frames);

        const std::string problem = kelvane::testing::ReadingsRangeProblem(whole.readings);
        FUZZ_CHECK(problem.empty(), "%s", problem.c_str());
        for (int c = 0; c < 2; ++c) {
          FUZZ_CHECK(whole.readings.maxPeakDb[c] >= lastMax[c], "max peak %d fell from %g to %g", c,
                     static_cast<double>(lastMax[c]), static_cast<double>(whole.readings.maxPeakDb[c]));
          lastMax[c] = whole.readings.maxPeakDb[c];
        }
        monoSinceReset = monoSinceReset && (!stereo || nullRight);
        if (monoSinceReset) {
          FUZZ_CHECK(whole.channels[0] == whole.channels[1], "a mono block measured two different channels");
        }
        break;
      }
    }
  }
  return 0;
}
