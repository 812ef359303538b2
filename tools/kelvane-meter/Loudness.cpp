#include "tools/kelvane-meter/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <ebur128.h>

namespace kelvane::meter_tool {

namespace {
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
double Decibels(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInfinity; }

// BS.1770's loudness of a mean square energy, and back.
double Lufs(double energy) { return energy > 0.0 ? 10.0 * std::log10(energy) - 0.691 : kMinusInfinity; }
double Energy(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }
}  // namespace

struct LoudnessMeter::Impl {
  ebur128_state* state = nullptr;
  int channels = 0;
  std::vector<float> interleaved;
  double maxMomentary = kMinusInfinity;
  double maxShortTerm = kMinusInfinity;
  // The energy of each of the last 30 tenths of a second: the momentary window is the mean of
  // the last 4, the short-term one of all 30, the way the library sums them, without summing
  // three seconds of samples again at every mark. Before the first 3 s the missing tenths count
  // as silence, as they do in the library.
  double tenths[30] = {};
  int next = 0;
};

LoudnessMeter::LoudnessMeter(int channels, double sampleRate) : impl_(std::make_unique<Impl>()) {
  impl_->channels = channels;
  impl_->state =
      ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                   EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
}

LoudnessMeter::~LoudnessMeter() {
  if (impl_->state) ebur128_destroy(&impl_->state);
}

void LoudnessMeter::Add(const float* left, const float* right, int frames) {
  Impl& p = *impl_;
  if (!p.state || frames <= 0) return;
  if (p.channels == 1) {
    ebur128_add_frames_float(p.state, left, static_cast<size_t>(frames));
    return;
  }
  p.interleaved.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    p.interleaved[static_cast<size_t>(2 * i)] = left[i];
    p.interleaved[static_cast<size_t>(2 * i + 1)] = right[i];
  }
  ebur128_add_frames_float(p.state, p.interleaved.data(), static_cast<size_t>(frames));
}

LoudnessMeter::Now LoudnessMeter::Mark() {
  Impl& p = *impl_;
  Now now{kMinusInfinity, kMinusInfinity};
  if (!p.state) return now;
  double lastTenth = kMinusInfinity;
  if (ebur128_loudness_window(p.state, 100, &lastTenth) != EBUR128_SUCCESS) lastTenth = kMinusInfinity;
  p.tenths[p.next] = Energy(lastTenth);
  p.next = (p.next + 1) % 30;
  double momentary = 0.0, shortTerm = 0.0;
  for (int i = 0; i < 30; ++i) {
    const double e = p.tenths[(p.next + 29 - i) % 30];  // newest first
    if (i < 4) momentary += e;
    shortTerm += e;
  }
  now.momentaryLufs = Lufs(momentary / 4.0);
  now.shortTermLufs = Lufs(shortTerm / 30.0);
  p.maxMomentary = std::fmax(p.maxMomentary, now.momentaryLufs);
  p.maxShortTerm = std::fmax(p.maxShortTerm, now.shortTermLufs);
  return now;
}

LoudnessFigures LoudnessMeter::Figures() const {
  const Impl& p = *impl_;
  LoudnessFigures f;
  if (!p.state) return f;
  f.measured = true;
  if (ebur128_loudness_global(p.state, &f.integratedLufs) != EBUR128_SUCCESS) f.integratedLufs = kMinusInfinity;
  if (ebur128_loudness_range(p.state, &f.rangeLu) != EBUR128_SUCCESS) f.rangeLu = 0.0;
  f.maxMomentaryLufs = p.maxMomentary;
  f.maxShortTermLufs = p.maxShortTerm;
  for (int c = 0; c < 2; ++c) {
    double peak = 0.0;
    // A mono file plays on both sides: its one true peak stands for both.
    const int channel = std::min(c, p.channels - 1);
    f.truePeakDb[c] = ebur128_true_peak(p.state, static_cast<unsigned>(channel), &peak) == EBUR128_SUCCESS
                          ? Decibels(peak)
                          : kMinusInfinity;
  }
  return f;
}

std::string LoudnessLibrary() {
  int major = 0, minor = 0, patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  return "libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace kelvane::meter_tool
