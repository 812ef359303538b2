// Pushes a short built-in programme through the engine and prints the readings.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "plugin/StereoMeterEngine.h"

namespace {

// Prints one fixed-width line per reading so that the columns line up between signals; in each
// pair, index 0 comes first. Balance and correlation carry a sign even when positive.
void Print(const char* title, const kelvane::MeterReadings& r) {
  std::printf(
      "%-28s peak %7.1f %7.1f | max %7.1f %7.1f | held %7.1f %7.1f | rms %7.1f %7.1f | dyn %5.1f %5.1f | bal %+.3f "
      "corr %+.3f\n",
      title, double(r.peakDb[0]), double(r.peakDb[1]), double(r.maxPeakDb[0]), double(r.maxPeakDb[1]),
      double(r.heldPeakDb[0]), double(r.heldPeakDb[1]), double(r.rmsDb[0]), double(r.rmsDb[1]), double(r.dynamicDb[0]),
      double(r.dynamicDb[1]), double(r.balance), double(r.correlation));
}

}  // namespace

int main() {
  constexpr double kRate = 48000.0;
  constexpr int kBlock = 512;
  kelvane::StereoMeterEngine engine;
  engine.Prepare(kRate);
  Print("reset", engine.readings);

  std::vector<double> left(kBlock), right(kBlock);
  // The sample count runs on through all signals, so time never jumps back at a change of signal.
  long long n = 0;
  // The engine is prepared once and not between signals, so whatever it carries over shows in the
  // next line.
  auto run = [&](const char* title, double seconds, auto&& signal) {
    // Only whole blocks are run: 2 s give 187.5 blocks, cut to 187, or about 1.995 s.
    const long long blocks = static_cast<long long>(seconds * kRate / kBlock);
    for (long long b = 0; b < blocks; ++b) {
      for (int i = 0; i < kBlock; ++i, ++n) signal(static_cast<double>(n) / kRate, left[i], right[i]);
      engine.Process(left.data(), right.data(), kBlock, true);
    }
    Print(title, engine.readings);
  };
  const double w = 2.0 * std::numbers::pi * 1000.0;
  run("1 kHz sine, full scale", 2.0, [&](double t, double& l, double& r) { l = r = std::sin(w * t); });
  run("left only, -6 dBFS", 2.0, [&](double t, double& l, double& r) {
    // Half of full scale is 20 * log10(0.5), about -6.02 dB; the 0.25 further down gives about
    // -12.04 dB.
    l = 0.5 * std::sin(w * t);
    r = 0.0;
  });
  run("out of phase, -12 dBFS", 2.0, [&](double t, double& l, double& r) {
    l = 0.25 * std::sin(w * t);
    r = -l;
  });
  run("silence", 1.0, [](double, double& l, double& r) { l = r = 0.0; });
  return 0;
}
