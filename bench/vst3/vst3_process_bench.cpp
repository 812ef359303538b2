// The cost of a stereo block through the VST3 process call (parameter queue, sample
// conversion, pass-through copy, the engine, publishing), against the engine alone on
// the same samples. Both are timed in turn inside one run, so machine load falls on
// both alike; the ratio is the figure to watch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "plugin/StereoMeterEngine.h"
#include "bench/support/Timing.h"

namespace {

using kelvane::bench::Median;
using kelvane::bench::Nanoseconds;

using namespace kelvane::vst3;

constexpr double kRate = 48000.0;

// Builds a sine at hz with amplitude 0.3 plus noise of at most 0.1 either way, so samples stay
// within about 0.4 of zero. The same seed gives the same samples on every run.
template <class Sample>
std::vector<Sample> Programme(int frames, double hz, uint32_t seed) {
  std::vector<Sample> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
    seed = seed * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, so the quotient lies in [0, 1) and the noise in [-0.5,
    // 0.5). Seed 1 steps to 1015568748, which gives about -0.2635 and a first sample of about
    // -0.053, the sine being zero there.
    const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    s[static_cast<size_t>(i)] = static_cast<Sample>(0.3 * std::sin(6.283185307179586 * hz * i / kRate) + 0.2 * noise);
  }
  return s;
}

// Sample picks 32 or 64-bit processing and kInPlace the buffer layout. Each call creates, sets up
// and tears down its own instance outside the timed loop.
template <class Sample, bool kInPlace = false>
void ProcessThroughInterface(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const int sampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;

  IPluginFactory* factory = kelvane::GetModuleFactory();
  PClassInfo info{};
  factory->getClassInfo(0, &info);
  void* obj = nullptr;
  factory->createInstance(reinterpret_cast<const char*>(info.cid),
                          reinterpret_cast<const char*>(IComponent::iid.data()), &obj);
  auto* component = static_cast<IComponent*>(obj);
  component->initialize(nullptr);
  // This hands out a second reference to the plug-in, so processor and component are each released
  // at the end.
  component->queryInterface(IAudioProcessor::iid.data(), &obj);
  auto* processor = static_cast<IAudioProcessor*>(obj);
  SpeakerArrangement stereo = kStereo;
  processor->setBusArrangements(&stereo, 1, &stereo, 1);
  // The block size under test is also the declared maximum, so each process call fills it exactly.
  // Setup has to come before activation.
  ProcessSetup setup{kRealtime, sampleSize, frames, kRate};
  processor->setupProcessing(setup);
  component->setActive(1);
  processor->setProcessing(1);

  std::vector<Sample> left = Programme<Sample>(frames, 997.0, 1), right = Programme<Sample>(frames, 440.0, 2);
  std::vector<Sample> outLeft(left.size()), outRight(right.size());
  Sample* ins[2] = {left.data(), right.data()};
  // In place, the host hands the same buffers for input and output.
  Sample* outs[2] = {kInPlace ? left.data() : outLeft.data(), kInPlace ? right.data() : outRight.data()};
  AudioBusBuffers in{};
  in.numChannels = 2;
  AudioBusBuffers out{};
  out.numChannels = 2;
  if constexpr (sizeof(Sample) == 4) {
    in.channelBuffers32 = ins;
    out.channelBuffers32 = outs;
  } else {
    in.channelBuffers64 = ins;
    out.channelBuffers64 = outs;
  }
  ProcessData data{};
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;

  // The engine alone, on the same samples as the plug-in measures them.
  const std::vector<double> engineLeft(left.begin(), left.end()), engineRight(right.begin(), right.end());
  // The samples are widened to double before timing starts, so the cost of conversion falls only
  // on the process side.
  kelvane::StereoMeterEngine engine;
  engine.Prepare(kRate);

  std::vector<double> processNs, engineNs;
  for (auto _ : state) {
    // Each pass times 16 process calls, then 16 engine calls. The library's own time column
    // therefore covers both; the counters below separate them.
    processNs.push_back(Nanoseconds([&] {
      processor->process(data);
      benchmark::DoNotOptimize(outLeft.data());
    }));
    engineNs.push_back(Nanoseconds([&] {
      engine.Process(engineLeft.data(), engineRight.data(), frames, true);
      benchmark::DoNotOptimize(engine.readings);
    }));
  }
  const double processMedian = Median(processNs);
  const double engineMedian = Median(engineNs);
  state.counters["process_ns"] = processMedian;
  state.counters["engine_ns"] = engineMedian;
  state.counters["process/engine"] = processMedian / engineMedian;
  // A plain value, not a rate over the run: 512 frames in 2000 ns gives 256 million frames per
  // second.
  state.counters["frames/s"] = benchmark::Counter(frames * 1e9 / processMedian);

  // Teardown mirrors the setup order: stop processing, deactivate, terminate, then drop the
  // references.
  processor->setProcessing(0);
  component->setActive(0);
  component->terminate();
  processor->release();
  component->release();
  factory->release();
}

BENCHMARK_TEMPLATE(ProcessThroughInterface, float)->Name("Vst3Process32/stereo")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(ProcessThroughInterface, double)->Name("Vst3Process64/stereo")->Arg(64)->Arg(512)->Arg(4096);
// The third argument makes the output pointers equal the input pointers.
BENCHMARK_TEMPLATE(ProcessThroughInterface, float, true)->Name("Vst3Process32/stereo/in-place")->Arg(512)->Arg(4096);
BENCHMARK_TEMPLATE(ProcessThroughInterface, double, true)->Name("Vst3Process64/stereo/in-place")->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
