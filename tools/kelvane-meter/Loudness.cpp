#include "tools/kelvane-meter/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if KELVANE_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace kelvane::meter_tool {

namespace {
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

double LufsOf(double energy) { return energy > 0.0 ? 10.0 * std::log10(energy) - 0.691 : kMinusInfinity; }
double EnergyOf(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }
}  // namespace

double LoudnessRange(const std::vector<double>& shortTerm, int& gatedCount) {
  std::vector<double> gated;
  double sum = 0.0;
  for (double v : shortTerm)
    if (v > -70.0) {
      gated.push_back(v);
      sum += EnergyOf(v);
    }
  gatedCount = 0;
  if (gated.empty()) return 0.0;
  const double relative = LufsOf(sum / static_cast<double>(gated.size())) - 20.0;
  std::erase_if(gated, [relative](double v) { return v < relative; });
  gatedCount = static_cast<int>(gated.size());
  if (gated.empty()) return 0.0;
  std::sort(gated.begin(), gated.end());
  const double last = static_cast<double>(gated.size() - 1);
  auto at = [&](double fraction) { return gated[static_cast<size_t>(std::lround(last * fraction))]; };
  return at(0.95) - at(0.10);
}

#if KELVANE_HAVE_EBUR128

namespace {
double Decibels(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInfinity; }

int LibraryChannel(Speaker s) {
  switch (s) {
    case Speaker::Right: return EBUR128_RIGHT;
    case Speaker::Centre: return EBUR128_CENTER;
    case Speaker::Lfe: return EBUR128_UNUSED;
    case Speaker::LeftSurround: return EBUR128_LEFT_SURROUND;
    case Speaker::RightSurround: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_LEFT;  // weight 1
  }
}

// A short-term value counts towards the range once its 3 s window is full.
constexpr int kFullShortTermTenths = 30;
}  // namespace

struct LoudnessMeter::Impl {
  ebur128_state* state = nullptr;
  int channels = 0;
  int marks = 0;
  std::vector<double> shortTerm;  // every full window's value, for the range
  double markPeak = 0.0;          // the highest true peak since the last mark, linear
  double maxMomentary = kMinusInfinity;
  double maxShortTerm = kMinusInfinity;
  // The energy of each of the last 30 tenths of a second: the momentary window is the mean of
  // the last 4, the short-term one of all 30, the way the library sums them, without summing
  // three seconds of samples again at every mark. Before the first 3 s the missing tenths count
  // as silence, as they do in the library.
  double tenths[30] = {};
  int next = 0;
};

LoudnessMeter::LoudnessMeter(const ChannelLayout& layout, double sampleRate) : impl_(std::make_unique<Impl>()) {
  const auto channels = static_cast<int>(layout.speakers.size());
  impl_->channels = channels;
  // The short-term values come from the 100 ms windows below, so the library keeps 400 ms.
  impl_->state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                              EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (impl_->state)
    for (int c = 0; c < channels; ++c)
      ebur128_set_channel(impl_->state, static_cast<unsigned>(c),
                          LibraryChannel(layout.speakers[static_cast<size_t>(c)]));
}

LoudnessMeter::~LoudnessMeter() {
  if (impl_->state) ebur128_destroy(&impl_->state);
}

void LoudnessMeter::Add(const float* interleaved, int frames) {
  Impl& p = *impl_;
  if (!p.state || frames <= 0) return;
  ebur128_add_frames_float(p.state, interleaved, static_cast<size_t>(frames));
  for (int c = 0; c < p.channels; ++c) {
    double peak = 0.0;
    if (ebur128_prev_true_peak(p.state, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS)
      p.markPeak = std::max(p.markPeak, peak);
  }
}

LoudnessMeter::Now LoudnessMeter::Mark() {
  Impl& p = *impl_;
  Now now{kMinusInfinity, kMinusInfinity, kMinusInfinity};
  if (!p.state) return now;
  now.truePeakDb = Decibels(p.markPeak);
  p.markPeak = 0.0;
  double lastTenth = kMinusInfinity;
  if (ebur128_loudness_window(p.state, 100, &lastTenth) != EBUR128_SUCCESS) lastTenth = kMinusInfinity;
  p.tenths[p.next] = EnergyOf(lastTenth);
  p.next = (p.next + 1) % 30;
  double momentary = 0.0, shortTerm = 0.0;
  for (int i = 0; i < 30; ++i) {
    const double e = p.tenths[(p.next + 29 - i) % 30];  // newest first
    if (i < 4) momentary += e;
    shortTerm += e;
  }
  now.momentaryLufs = LufsOf(momentary / 4.0);
  now.shortTermLufs = LufsOf(shortTerm / 30.0);
  if (++p.marks >= kFullShortTermTenths) p.shortTerm.push_back(now.shortTermLufs);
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
  f.rangeLu = LoudnessRange(p.shortTerm, f.rangeValues);
  f.maxMomentaryLufs = p.maxMomentary;
  f.maxShortTermLufs = p.maxShortTerm;
  for (int c = 0; c < p.channels; ++c) {
    double peak = 0.0;
    f.truePeakDb.push_back(ebur128_true_peak(p.state, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS
                               ? Decibels(peak)
                               : kMinusInfinity);
  }
  return f;
}

std::string LoudnessLibrary() {
  int major = 0, minor = 0, patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  return "libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool HaveLoudness() { return true; }

#else

struct LoudnessMeter::Impl {};

LoudnessMeter::LoudnessMeter(const ChannelLayout&, double) : impl_(std::make_unique<Impl>()) {}
LoudnessMeter::~LoudnessMeter() = default;
void LoudnessMeter::Add(const float*, int) {}
LoudnessMeter::Now LoudnessMeter::Mark() { return {kMinusInfinity, kMinusInfinity, kMinusInfinity}; }
LoudnessFigures LoudnessMeter::Figures() const { return {}; }
std::string LoudnessLibrary() { return {}; }
bool HaveLoudness() { return false; }

#endif

}  // namespace kelvane::meter_tool
