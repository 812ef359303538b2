// Engine throughput against a plain copy of the same buffers and against the
// floor of its arithmetic, and the cost of long silences: with flush-to-zero
// (the engine) and with plain arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "platform/framework/ScopedFlushDenormals.h"
#include "plugin/LanePair.h"
#include "plugin/StereoMeterEngine.h"
#include "tests/engine/ScalarReference.h"
#include "bench/support/Timing.h"

namespace {

using kelvane::bench::Median;
using kelvane::bench::Nanoseconds;

using kelvane::LanePair;
using kelvane::StereoMeterEngine;

constexpr double kRate = 48000.0;
constexpr int kBlockSizes[] = {32, 64, 512, 4096};

// A busy programme: two tones and noise at about -6 dBFS, never subnormal.
std::vector<double> Programme(int frames, double hz, uint32_t seed) {
  std::vector<double> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    s[i] = 0.3 * std::sin(2.0 * std::numbers::pi * hz * i / kRate) + 0.1 * std::sin(0.37 * i) + 0.2 * noise;
  }
  return s;
}

void SetFrameRate(benchmark::State& state, int block) {
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block, benchmark::Counter::kIsRate);
}

void EngineProcess(benchmark::State& state, bool stereo, int block) {
  const std::vector<double> left = Programme(block, 997.0, 1);
  const std::vector<double> right = Programme(block, 440.0, 2);
  StereoMeterEngine engine;
  engine.Prepare(kRate);
  for (auto _ : state) {
    engine.Process(left.data(), stereo ? right.data() : nullptr, block, stereo);
    benchmark::DoNotOptimize(engine.readings);
  }
  SetFrameRate(state, block);
}

// What the audio path does anyway for every block: copy input to output.
void PlainCopy(benchmark::State& state, bool stereo, int block) {
  const std::vector<double> left = Programme(block, 997.0, 1);
  const std::vector<double> right = Programme(block, 440.0, 2);
  std::vector<double> outLeft(left.size()), outRight(right.size());
  const size_t bytes = sizeof(double) * static_cast<size_t>(block);
  for (auto _ : state) {
    std::memcpy(outLeft.data(), left.data(), bytes);
    if (stereo) std::memcpy(outRight.data(), right.data(), bytes);
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(outRight.data());
    benchmark::ClobberMemory();
  }
  SetFrameRate(state, block);
}

// The floor of the engine's arithmetic: the per-sample recursions it cannot do
// without (both peak decays, both mean squares, both squares and the cross
// product of the correlation's window, in the engine's operations and order)
// and nothing else, on the engine's two lanes: one register for both channels,
// one multiply-add chain per frame for each pair of averages.
class Floor {
 public:
  explicit Floor(const StereoMeterEngine& prepared) : e_(prepared) {}

  // Out of line, so that state and coefficients stay in registers as the engine's do.
  __attribute__((noinline)) void Process(const double* left, const double* right, int frames) {
    const LanePair peakOld = LanePair::Both(e_.peakCoef);
    const LanePair rmsOld = LanePair::Both(e_.rmsCoef), rmsNew = LanePair::Both(1.0 - e_.rmsCoef);
    const LanePair corrOld = LanePair::Both(e_.corrCoef), corrNew = LanePair::Both(1.0 - e_.corrCoef);
    LanePair peak = peak_, meanSquare = meanSquare_, corrSquare = corrSquare_, cross = cross_;
    for (int i = 0; i < frames; ++i) {
      const LanePair x = LanePair::Load(left + i, right + i);
      peak = Max(Abs(x), peakOld * peak);
      meanSquare = x * rmsNew * x + rmsOld * meanSquare;
      corrSquare = corrNew * x * x + corrOld * corrSquare;
      cross = corrNew * x * Swapped(x) + corrOld * cross;
    }
    peak_ = peak;
    meanSquare_ = meanSquare;
    corrSquare_ = corrSquare;
    cross_ = cross;
  }

  double Sum() const { return peak_.Left() + meanSquare_.Right() + corrSquare_.Left() + cross_.Left(); }

 private:
  StereoMeterEngine e_;  // only its coefficients
  LanePair peak_, meanSquare_, corrSquare_, cross_;
};

// The engine and its floor on the same stereo blocks, timed in turn inside one
// run, so that load from elsewhere on the machine falls on both alike.
void EngineAgainstFloor(benchmark::State& state, int block) {
  const std::vector<double> left = Programme(block, 997.0, 1);
  const std::vector<double> right = Programme(block, 440.0, 2);
  StereoMeterEngine engine;
  engine.Prepare(kRate);
  Floor floor(engine);
  std::vector<double> engineNs, floorNs;
  for (auto _ : state) {
    engineNs.push_back(Nanoseconds([&] {
      engine.Process(left.data(), right.data(), block, true);
      benchmark::DoNotOptimize(engine.readings);
    }));
    floorNs.push_back(Nanoseconds([&] {
      floor.Process(left.data(), right.data(), block);
      benchmark::ClobberMemory();
    }));
  }
  benchmark::DoNotOptimize(floor.Sum());
  const double engineMedian = Median(engineNs);
  const double floorMedian = Median(floorNs);
  state.counters["engine_ns/frame"] = engineMedian / block;
  state.counters["floor_ns/frame"] = floorMedian / block;
  state.counters["engine/floor"] = engineMedian / floorMedian;
}

constexpr int kSilenceBlock = 512;
constexpr double kBlocksPerSecond = kRate / kSilenceBlock;
constexpr int kTimingRounds = 3;

// Time to process one silent block from `state`, leaving `state` as it was.
template <class Meter>
double BlockNanoseconds(const Meter& state, const double* zeros) {
  Meter trial = state;
  const auto start = std::chrono::steady_clock::now();
  trial.Process(zeros, zeros);
  const auto stop = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(trial);
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

// One second of full-scale tone, then silence in 512-frame blocks; the block
// cost at 170 s ... 290 s of silence against the first 10 s.
//
// The silence runs once, keeping the meter's state at the start of every block
// of both windows (the meters are value objects). The kept blocks are then
// timed interleaved, an early and a late one in turn, as many timings for each
// window, so load from elsewhere on the machine falls on both windows alike
// instead of skewing one of them.
template <class Meter>
void DenormalSilence(benchmark::State& state, int silentSeconds) {
  const std::vector<double> burstL = [] {
    std::vector<double> s(kSilenceBlock);
    for (int i = 0; i < kSilenceBlock; ++i) s[i] = std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate);
    return s;
  }();
  const std::vector<double> burstR = [&] {
    std::vector<double> s = burstL;
    for (double& x : s) x = -0.9 * x;
    return s;
  }();
  const std::vector<double> zeros(kSilenceBlock, 0.0);
  const auto silentBlocks = static_cast<size_t>(silentSeconds * kBlocksPerSecond);
  const auto earlyEnd = static_cast<size_t>(10 * kBlocksPerSecond);
  const auto lateBegin = static_cast<size_t>(170 * kBlocksPerSecond);
  const auto lateEnd = std::min(silentBlocks, static_cast<size_t>(290 * kBlocksPerSecond));

  std::vector<double> earlyCost, lateCost;
  for (auto _ : state) {
    std::vector<Meter> early, late;
    early.reserve(earlyEnd);
    late.reserve(lateEnd - lateBegin);
    Meter meter;
    for (int b = 0; b < static_cast<int>(kBlocksPerSecond); ++b) meter.Process(burstL.data(), burstR.data());
    for (size_t b = 0; b < silentBlocks; ++b) {
      if (b < earlyEnd) early.push_back(meter);
      if (b >= lateBegin && b < lateEnd) late.push_back(meter);
      meter.Process(zeros.data(), zeros.data());
    }
    benchmark::DoNotOptimize(meter);

    earlyCost.clear();
    lateCost.clear();
    for (int round = 0; round < kTimingRounds; ++round) {
      for (size_t k = 0; k < late.size(); ++k) {
        earlyCost.push_back(BlockNanoseconds(early[k % early.size()], zeros.data()));
        lateCost.push_back(BlockNanoseconds(late[k], zeros.data()));
      }
    }
  }
  const double earlyNs = Median(earlyCost);
  const double lateNs = Median(lateCost);
  state.counters["early_ns"] = earlyNs;
  state.counters["late_ns"] = lateNs;
  state.counters["late/early"] = lateNs / earlyNs;
}

struct EngineMeter {
  EngineMeter() { engine.Prepare(kRate); }
  void Process(const double* left, const double* right) { engine.Process(left, right, kSilenceBlock, true); }
  StereoMeterEngine engine;
};

// The engine's per-sample recursions and block-end logarithms as the plain scalar
// loop of the tests, without flushing.
struct PlainArithmeticMeter {
  PlainArithmeticMeter() { state.Prepare(kRate); }
  void Process(const double* left, const double* right) {
    kelvane::reference::MeasureSamples(state, left, right, kSilenceBlock);
    kelvane::reference::UpdateReadings(state, true);
  }
  StereoMeterEngine state;  // used as plain state: only its fields
};

// The plain loop must be the engine's loop: with flushing switched on around
// it, it has to reach the engine's state bit for bit.
bool PlainLoopMatchesEngine() {
  StereoMeterEngine engine;
  engine.Prepare(kRate);
  PlainArithmeticMeter plain;
  const std::vector<double> left = Programme(kSilenceBlock, 997.0, 7);
  const std::vector<double> right = Programme(kSilenceBlock, 440.0, 8);
  const std::vector<double> zeros(kSilenceBlock, 0.0);
  for (int b = 0; b < 20000; ++b) {
    const std::vector<double>& l = b < 400 ? left : zeros;
    const std::vector<double>& r = b < 400 ? right : zeros;
    engine.Process(l.data(), r.data(), kSilenceBlock, true);
    const kelvane::ScopedFlushDenormals flush;
    plain.Process(l.data(), r.data());
  }
  return std::memcmp(&engine.channels, &plain.state.channels, sizeof engine.channels) == 0 &&
         std::memcmp(&engine.crossAvg, &plain.state.crossAvg, sizeof engine.crossAvg) == 0;
}

// Prints the usual table, keeps the figures and adds a summary at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const std::string& name = run.run_name.function_name;
      seconds_[name] = run.GetAdjustedRealTime();
      for (const auto& [key, counter] : run.counters) counters_[name + ":" + key] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[256];
    out << "\nSummary (engine cost per block relative to copying the same buffers)\n";
    for (const char* mode : {"mono", "stereo"}) {
      for (const int block : kBlockSizes) {
        const std::string suffix = std::string("/") + mode + "/" + std::to_string(block);
        const auto engine = seconds_.find("EngineProcess" + suffix);
        const auto copy = seconds_.find("PlainCopy" + suffix);
        if (engine == seconds_.end() || copy == seconds_.end()) continue;
        std::snprintf(line, sizeof line, "  %-6s block %4d: %6.1f Mframes/s, %6.1f x the copy\n", mode, block,
                      counters_["EngineProcess" + suffix + ":frames/s"] / 1e6, engine->second / copy->second);
        out << line;
      }
    }
    for (const int block : kBlockSizes) {
      const std::string name = "EngineAgainstFloor/stereo/" + std::to_string(block);
      const auto ratio = counters_.find(name + ":engine/floor");
      if (ratio == counters_.end()) continue;
      std::snprintf(line, sizeof line,
                    "  stereo block %4d: engine %.2f ns/frame, floor %.2f ns/frame, %.2f x the floor\n", block,
                    counters_[name + ":engine_ns/frame"], counters_[name + ":floor_ns/frame"], ratio->second);
      out << line;
    }
    const auto flush = counters_.find("DenormalSilence/flush:late/early");
    if (flush != counters_.end()) {
      std::snprintf(line, sizeof line,
                    "  long silence, block cost at 170..290 s over the first 10 s: %.2f with flush-to-zero (%s 1.3)",
                    flush->second, flush->second < 1.3 ? "below" : "NOT below");
      out << line;
      const auto plain = counters_.find("DenormalSilence/plain:late/early");
      if (plain != counters_.end()) {
        std::snprintf(line, sizeof line, ", %.2f with plain arithmetic", plain->second);
        out << line;
      }
      out << "\n";
    }
    out << "  plain loop reproduces the engine's state under flush-to-zero: "
        << (PlainLoopMatchesEngine() ? "yes" : "NO") << "\n";
    out.flush();
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* mode : {"mono", "stereo"}) {
    const bool stereo = std::string(mode) == "stereo";
    for (const int block : kBlockSizes) {
      const std::string suffix = std::string("/") + mode + "/" + std::to_string(block);
      benchmark::RegisterBenchmark(("EngineProcess" + suffix).c_str(), EngineProcess, stereo, block)->MinTime(0.1);
      benchmark::RegisterBenchmark(("PlainCopy" + suffix).c_str(), PlainCopy, stereo, block)->MinTime(0.1);
    }
  }
  for (const int block : kBlockSizes) {
    benchmark::RegisterBenchmark(("EngineAgainstFloor/stereo/" + std::to_string(block)).c_str(), EngineAgainstFloor,
                                 block)
        ->MinTime(0.3);
  }
  // Ten minutes of silence with the engine; the plain loop stops after the
  // measured window, since every block beyond it is slow.
  benchmark::RegisterBenchmark("DenormalSilence/flush", DenormalSilence<EngineMeter>, 600)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("DenormalSilence/plain", DenormalSilence<PlainArithmeticMeter>, 290)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
