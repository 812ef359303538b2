// kelvane-meter's batch: wall time of a folder of generated files with one job and with one
// per core, and what one second of audio costs the plug-in's figures, libebur128 alone and
// the whole per-file run (both figures, the marks every 100 ms and the end picture); and one
// long file from disk, beside ffmpeg's ebur128 filter with true peak when ffmpeg is installed.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tools/kelvane-meter/FileMeter.h"
#include "tools/kelvane-meter/Loudness.h"
#include "tools/kelvane-meter/PluginHost.h"
#include "tools/kelvane-meter/Run.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvane::meter_tool;

constexpr int kRate = 48000;
constexpr int kFiles = 16;
constexpr double kFileSeconds = 20.0;
constexpr int kBlock = 512;

// A busy stereo programme at about -12 dBFS: two tones, noise and a slow swell.
struct Programme {
  std::vector<float> left, right;
  explicit Programme(double seconds, uint32_t seed) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / kRate;
      const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
      const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
      const double tone =
          0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 1870.0 * t);
      left[i] = static_cast<float>(swell * (tone + 0.1 * noise));
      right[i] = static_cast<float>(swell * (0.8 * tone - 0.1 * noise));
    }
  }
  double Seconds() const { return static_cast<double>(left.size()) / kRate; }
};

class MemoryInput final : public AudioInput {
 public:
  explicit MemoryInput(const Programme& p) : p_(p) {}
  double SampleRate() const override { return kRate; }
  int Channels() const override { return 2; }
  int64_t Frames() const override { return static_cast<int64_t>(p_.left.size()); }
  std::string Description() const override { return "memory, 2 ch, 48000 Hz"; }
  int Read(float* interleaved, int frames) override {
    const auto n = std::min<size_t>(static_cast<size_t>(frames), p_.left.size() - position_);
    for (size_t i = 0; i < n; ++i) {
      interleaved[2 * i] = p_.left[position_ + i];
      interleaved[2 * i + 1] = p_.right[position_ + i];
    }
    position_ += n;
    return static_cast<int>(n);
  }

 private:
  const Programme& p_;
  size_t position_ = 0;
};

const Programme& OneFile() {
  static const Programme p(kFileSeconds, 7u);
  return p;
}

// The batch's folder, written once per process as 24-bit WAV files.
const std::string& BatchFolder() {
  static const std::string folder = [] {
    const fs::path dir = fs::temp_directory_path() / ("kelvane-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int f = 0; f < kFiles; ++f) {
      const Programme p(kFileSeconds, 100u + static_cast<uint32_t>(f));
      SF_INFO info{};
      info.samplerate = kRate;
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
      char name[32];
      std::snprintf(name, sizeof(name), "track-%02d.wav", f);
      SNDFILE* file = sf_open((dir / name).string().c_str(), SFM_WRITE, &info);
      std::vector<float> interleaved(p.left.size() * 2);
      for (size_t i = 0; i < p.left.size(); ++i) {
        interleaved[2 * i] = p.left[i];
        interleaved[2 * i + 1] = p.right[i];
      }
      sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(p.left.size()));
      sf_close(file);
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("kelvane-bench-batch-" + std::to_string(::getpid())), ec);
    });
    return dir.string();
  }();
  return folder;
}

// One long file on disk, written once: ten minutes of the programme, 24-bit.
constexpr double kLongSeconds = 600.0;
const std::string& LongFile() {
  static const std::string path = [] {
    const fs::path file = fs::temp_directory_path() / ("kelvane-bench-long-" + std::to_string(::getpid()) + ".wav");
    const Programme p(60.0, 3u);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* out = sf_open(file.string().c_str(), SFM_WRITE, &info);
    std::vector<float> interleaved(p.left.size() * 2);
    for (size_t i = 0; i < p.left.size(); ++i) {
      interleaved[2 * i] = p.left[i];
      interleaved[2 * i + 1] = p.right[i];
    }
    for (int minute = 0; minute < static_cast<int>(kLongSeconds / 60.0); ++minute)
      sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(p.left.size()));
    sf_close(out);
    std::atexit([] {
      std::error_code ec;
      fs::remove(fs::temp_directory_path() / ("kelvane-bench-long-" + std::to_string(::getpid()) + ".wav"), ec);
    });
    return file.string();
  }();
  return path;
}

double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tool on the long file, all figures, no outputs. Where ffmpeg is installed each round also
// times its ebur128 filter with true peak on the same file (the reference for the same
// figures), and the counters give its time and the ratio.
void BM_LongFile(benchmark::State& state) {
  const std::string file = LongFile();
  const bool ffmpeg = std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
  const std::string reference =
      "ffmpeg -nostdin -nostats -hide_banner -loglevel error -i '" + file + "' -af ebur128=peak=true -f null -";
  std::FILE* sink = std::fopen("/dev/null", "w");
  double ours = 0.0, theirs = 0.0;
  for (auto _ : state) {
    const double t = SecondsOf([&] {
      const char* argv[] = {"kelvane-meter", file.c_str()};
      if (Run(2, argv, sink, sink) != 0) state.SkipWithError("the tool failed");
    });
    state.SetIterationTime(t);
    ours += t;
    if (ffmpeg)
      theirs += SecondsOf([&] {
        if (std::system(reference.c_str()) != 0) state.SkipWithError("ffmpeg failed");
      });
  }
  std::fclose(sink);
  const auto rounds = static_cast<double>(state.iterations());
  state.counters["audio_x"] = kLongSeconds * rounds / ours;
  if (ffmpeg) {
    state.counters["ffmpeg_s"] = theirs / rounds;
    state.counters["ffmpeg_over_tool"] = theirs / ours;
  } else {
    state.SetLabel("ffmpeg not installed: no reference");
  }
}
BENCHMARK(BM_LongFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole tool on the folder: 0 jobs means one per core.
void BM_Batch(benchmark::State& state) {
  const std::string folder = BatchFolder();
  const std::string out = folder + "-out";
  const std::string jobs =
      std::to_string(state.range(0) > 0 ? state.range(0) : std::max(1u, std::thread::hardware_concurrency()));
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    const char* argv[] = {"kelvane-meter", folder.c_str(), "-o", out.c_str(), "-j", jobs.c_str()};
    const int code = Run(6, argv, sink, sink);
    if (code != 0) state.SkipWithError("the batch failed");
  }
  std::fclose(sink);
  std::error_code ec;
  fs::remove_all(out, ec);
  state.SetLabel("jobs " + jobs);
  state.counters["audio_x"] =
      benchmark::Counter(kFiles * kFileSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Batch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Microseconds of work per second of audio metered.
void ReportPerAudioSecond(benchmark::State& state, const Programme& p) {
  state.counters["us_per_audio_s"] = benchmark::Counter(p.Seconds() * static_cast<double>(state.iterations()) / 1e6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The plug-in's figures alone: one instance, 512-frame blocks, audio already in memory.
void BM_PluginFigures(benchmark::State& state) {
  const Programme& p = OneFile();
  for (auto _ : state) {
    PluginHost host;
    std::string error;
    PluginHost::Setup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = kBlock;
    if (!host.Start(setup, error)) state.SkipWithError(error.c_str());
    for (size_t at = 0; at < p.left.size(); at += kBlock) {
      const int n = static_cast<int>(std::min<size_t>(kBlock, p.left.size() - at));
      host.Process(p.left.data() + at, p.right.data() + at, n, error);
    }
    benchmark::DoNotOptimize(host.Readings());
  }
  ReportPerAudioSecond(state, p);
}
BENCHMARK(BM_PluginFigures)->Unit(benchmark::kMillisecond)->UseRealTime();

// libebur128 alone on the same audio: the same blocks, a mark every 100 ms as the tool takes.
void BM_Libebur128(benchmark::State& state) {
  const Programme& p = OneFile();
  const size_t mark = kRate / 10;
  std::vector<float> interleaved(2 * p.left.size());
  for (size_t i = 0; i < p.left.size(); ++i) {
    interleaved[2 * i] = p.left[i];
    interleaved[2 * i + 1] = p.right[i];
  }
  for (auto _ : state) {
    LoudnessMeter meter(ResolveLayout(2, {}), kRate);
    for (size_t at = 0; at < p.left.size();) {
      const size_t next = std::min({at + kBlock, p.left.size(), (at / mark + 1) * mark});
      meter.Add(interleaved.data() + 2 * at, static_cast<int>(next - at));
      if (next % mark == 0) meter.Mark();
      at = next;
    }
    benchmark::DoNotOptimize(meter.Figures());
  }
  ReportPerAudioSecond(state, p);
}
BENCHMARK(BM_Libebur128)->Unit(benchmark::kMillisecond)->UseRealTime();

// One file as a batch meters it, from memory: both figures, the marks and the end picture.
void BM_WholeFile(benchmark::State& state) {
  const Programme& p = OneFile();
  Options options;
  // A folder of its own: the batch's folder of files is not needed here.
  options.outputDir = (fs::temp_directory_path() / ("kelvane-bench-one-" + std::to_string(::getpid()))).string();
  FileJob job;
  job.source = "memory";
  job.outputStem = (fs::path(options.outputDir) / "memory").string();
  for (auto _ : state) {
    MemoryInput input(p);
    FileReport r = MeasureFile(input, options, job);
    WriteFileOutputs(r, options);
    if (r.status != kExitOk) state.SkipWithError(r.error.c_str());
  }
  std::error_code ec;
  fs::remove_all(options.outputDir, ec);
  ReportPerAudioSecond(state, p);
}
BENCHMARK(BM_WholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
