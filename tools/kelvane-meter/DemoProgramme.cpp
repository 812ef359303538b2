/*
 * Generates a 20-second stereo test signal in code and serves it through the AudioInput interface.
 * One table of passages drives both halves: DemoInput looks up the passage under each frame to
 * pick a waveform, and DemoPassages hands out the same titles and times, so labels and sound
 * cannot drift apart. Reading is strictly sequential, because the position and both noise
 * generators advance with each frame produced.
 */
#include "tools/kelvane-meter/DemoProgramme.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kelvane::meter_tool {

namespace {

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

double FromDb(double db) { return std::pow(10.0, db / 20.0); }

enum class Kind { Sine, Noise, LeftOnly, OutOfPhase, Quiet, Silence };

struct Passage {
  DemoPassage info;
  Kind kind;
};

// Passages must stay in time order, without gaps, because DemoInput takes the total length from
// the last entry's end and a gap would play as silence.
const Passage kPassages[] = {
    {{"1 kHz sine, -3 dBFS, both channels", 0.0, 4.0}, Kind::Sine},
    {{"noise, independent channels, RMS -12 dBFS (the meter's sine-referenced RMS reads -9)", 4.0, 8.0}, Kind::Noise},
    {{"440 Hz sine, -6 dBFS, left only", 8.0, 11.0}, Kind::LeftOnly},
    {{"220 Hz sine, -9 dBFS, out of phase", 11.0, 14.0}, Kind::OutOfPhase},
    {{"quiet passage: 1 kHz sine, -40 dBFS", 14.0, 17.0}, Kind::Quiet},
    {{"silence", 17.0, 20.0}, Kind::Silence},
};

// A small deterministic generator (xorshift) so that every run meters the same noise.
class Noise {
 public:
  // The seed must not be zero: shifts and exclusive-ors of zero give zero, so the state would
  // never change.
  explicit Noise(uint64_t seed) : state_(seed) {}
  // Uniform in -1..1; its RMS is 1/sqrt(3).
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // The top 53 bits fit a double exactly; scaled by 2/2^53 they cover 0 up to but not including
    // 2, and subtracting 1 centres them.
    return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

 private:
  uint64_t state_;
};

class DemoInput final : public AudioInput {
 public:
  // The last passage ends at 20 s, so this is 20 * 48000 = 960000 frames.
  DemoInput() : frames_(static_cast<int64_t>(kPassages[std::size(kPassages) - 1].info.endSeconds * kRate)) {}

  double SampleRate() const override { return kRate; }
  int Channels() const override { return 2; }
  int64_t Frames() const override { return frames_; }
  std::string Description() const override { return "made in code, 2 ch, 48000 Hz"; }

  // Returns fewer frames than asked for only at the end of the programme, and 0 after it.
  int Read(float* interleaved, int frames) override {
    int done = 0;
    for (; done < frames && position_ < frames_; ++done, ++position_) {
      double l = 0.0, r = 0.0;
      Sample(position_, l, r);
      interleaved[2 * done] = static_cast<float>(l);
      interleaved[2 * done + 1] = static_cast<float>(r);
    }
    return done;
  }

 private:
  void Sample(int64_t n, double& l, double& r) {
    const double t = static_cast<double>(n) / kRate;
    Kind kind = Kind::Silence;
    // The start is inclusive and the end exclusive: frame 192000 is exactly 4.0 s and belongs to
    // the noise, not to the sine.
    for (const Passage& p : kPassages)
      if (t >= p.info.startSeconds && t < p.info.endSeconds) kind = p.kind;
    switch (kind) {
      case Kind::Sine: l = r = FromDb(-3.0) * std::sin(kTwoPi * 1000.0 * t); break;
      case Kind::Noise: {
        // Uniform noise scaled so that its RMS is -12 dBFS.
        const double gain = FromDb(-12.0) * std::sqrt(3.0);
        // The generators advance only here, once per frame, so the noise does not depend on how
        // the reads are split into blocks.
        l = gain * noiseLeft_.Next();
        r = gain * noiseRight_.Next();
        break;
      }
      case Kind::LeftOnly:
        l = FromDb(-6.0) * std::sin(kTwoPi * 440.0 * t);
        r = 0.0;
        break;
      case Kind::OutOfPhase:
        l = FromDb(-9.0) * std::sin(kTwoPi * 220.0 * t);
        r = -l;
        break;
      case Kind::Quiet: l = r = FromDb(-40.0) * std::sin(kTwoPi * 1000.0 * t); break;
      case Kind::Silence: l = r = 0.0; break;
    }
  }

  int64_t frames_;
  int64_t position_ = 0;
  // Different seeds keep the two channels independent; equal ones would make the noise mono.
  Noise noiseLeft_{0x9E3779B97F4A7C15ull};
  Noise noiseRight_{0xD1B54A32D192ED03ull};
};

}  // namespace

const std::vector<DemoPassage>& DemoPassages() {
  static const std::vector<DemoPassage> passages = [] {
    std::vector<DemoPassage> out;
    for (const Passage& p : kPassages) out.push_back(p.info);
    return out;
  }();
  return passages;
}

std::unique_ptr<AudioInput> MakeDemoProgramme() { return std::make_unique<DemoInput>(); }

}  // namespace kelvane::meter_tool
