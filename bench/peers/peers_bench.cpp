// The meter's cost beside the leanest peer meters, each hosted the way a JUCE-based DAW hosts
// it: our built VST3 bundle, two LV2 meters from the x42 collection, and as the floor a plain
// correlation loop compiled in here with no plug-in boundary around it. Stereo 32-bit at 48 kHz,
// in-place buffers, music-like input. The plug-ins run in turn, one short slice each (A B C A B
// C ...), so load on a shared machine falls on all alike; figures are medians over the slices
// and our ratio to each is the median of the per-round ratios. A figure, not a test.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/Timing.h"

namespace {

using kelvane::bench::Median;

constexpr double kRate = 48000.0;
constexpr int kBlockSizes[] = {32, 64, 512, 4096};
constexpr int kSliceFrames = 3 * 4096;  // a whole number of every block
constexpr int kProgrammeSlices = 4;     // about a second of audio, walked through slice by slice
constexpr int kProgrammeFrames = kProgrammeSlices * kSliceFrames;
constexpr int kWarmUpRounds = 8;

// --rounds=N and --block=N make a short run, e.g. for instruction counts under valgrind;
// --bundle=PATH hosts another build of the meter beside ours (repeatable), e.g. that of a base commit.
struct Options {
  bool wanted = true;
  int rounds = 801;
  int onlyBlock = 0;
  juce::StringArray otherBundles;
};

// Tones on a slow swell plus noise, partly shared between the channels: every measure moves,
// the correlation sits between the extremes, and no passage is silent.
juce::AudioBuffer<float> Programme() {
  juce::AudioBuffer<float> out(2, kProgrammeFrames);
  std::uint32_t seed = 12345u;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  for (int i = 0; i < kProgrammeFrames; ++i) {
    const double t = i / kRate;
    auto tone = [t](double hz, double phase) {
      return std::sin(2.0 * juce::MathConstants<double>::pi * hz * t + phase);
    };
    const double swell = 0.65 + 0.35 * tone(1.7, 0.0);
    const double shared = 0.25 * tone(110.0, 0.0) + 0.12 * tone(277.2, 1.0) + 0.1 * noise();
    const double left = swell * (shared + 0.1 * tone(660.0, 0.3) + 0.08 * noise());
    const double right = swell * (0.9 * shared + 0.1 * tone(1320.0, 2.0) + 0.08 * noise());
    out.setSample(0, i, static_cast<float>(left));
    out.setSample(1, i, static_cast<float>(right));
  }
  return out;
}

// The arithmetic a stereo correlation meter cannot avoid: mean squares of both channels and of
// their product on one-pole filters per frame, the ratio once a block.
class CorrelationFloor {
 public:
  void Prepare() {
    decay_ = std::exp(-1.0 / (0.3 * kRate));
    gain_ = 1.0 - decay_;
    ll_ = rr_ = lr_ = 0.0;
  }

  void Process(const juce::AudioBuffer<float>& buffer) {
    const float* left = buffer.getReadPointer(0);
    const float* right = buffer.getReadPointer(1);
    const double decay = decay_, gain = gain_;
    double ll = ll_, rr = rr_, lr = lr_;
    for (int i = 0, n = buffer.getNumSamples(); i < n; ++i) {
      const auto l = static_cast<double>(left[i]);
      const auto r = static_cast<double>(right[i]);
      ll = decay * ll + gain * l * l;
      rr = decay * rr + gain * r * r;
      lr = decay * lr + gain * l * r;
    }
    ll_ = ll;
    rr_ = rr;
    lr_ = lr;
    correlation_ = lr / std::sqrt(ll * rr + 1e-20);
  }

  double Correlation() const { return correlation_; }

 private:
  double decay_ = 0.0, gain_ = 0.0;
  double ll_ = 0.0, rr_ = 0.0, lr_ = 0.0;
  double correlation_ = 0.0;
};

struct Contender {
  std::string name;
  std::unique_ptr<juce::AudioPluginInstance> plugin;  // empty for the floor and for a missing one
  bool isFloor = false;
  std::vector<double> nsPerFrame;  // one per slice

  bool Present() const { return plugin != nullptr || isFloor; }
};

std::unique_ptr<juce::AudioPluginInstance> Load(juce::AudioPluginFormat& format, const juce::String& identifier,
                                                juce::String& name) {
  juce::OwnedArray<juce::PluginDescription> types;
  format.findAllTypesForFile(types, identifier);
  if (types.isEmpty()) {
    std::printf("  %s plug-in %s not found: measuring the rest\n", format.getName().toRawUTF8(),
                identifier.toRawUTF8());
    return nullptr;
  }
  juce::String error;
  auto plugin = format.createInstanceFromDescription(*types[0], kRate, kBlockSizes[0], error);
  if (plugin == nullptr) {
    std::printf("  %s plug-in %s did not open (%s): measuring the rest\n", format.getName().toRawUTF8(),
                identifier.toRawUTF8(), error.toRawUTF8());
    return nullptr;
  }
  // LV2 ports without channel designations come as two discrete channels, which is stereo too.
  juce::AudioProcessor::BusesLayout layout;
  layout.inputBuses.add(juce::AudioChannelSet::stereo());
  layout.outputBuses.add(juce::AudioChannelSet::stereo());
  if (plugin->checkBusesLayoutSupported(layout)) plugin->setBusesLayout(layout);
  if (plugin->getTotalNumInputChannels() != 2 || plugin->getTotalNumOutputChannels() != 2) {
    std::printf("  %s has %d inputs and %d outputs, not two: measuring the rest\n", identifier.toRawUTF8(),
                plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    return nullptr;
  }
  name = types[0]->name + " (" + format.getName() + ")";
  return plugin;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

void MeasureBlock(std::vector<Contender>& contenders, CorrelationFloor& floor, int block, int rounds) {
  const juce::AudioBuffer<float> programme = Programme();
  juce::AudioBuffer<float> work(2, kProgrammeFrames);
  juce::MidiBuffer midi;
  for (auto& c : contenders) {
    c.nsPerFrame.clear();
    if (c.plugin != nullptr) c.plugin->prepareToPlay(kRate, block);
  }
  floor.Prepare();

  for (int round = 0; round < kWarmUpRounds + rounds; ++round) {
    for (auto& c : contenders) {
      if (!c.Present()) continue;
      // Every slice starts from the programme, whatever a plug-in wrote over it before.
      const int first = (round % kProgrammeSlices) * kSliceFrames;
      for (int ch = 0; ch < 2; ++ch) work.copyFrom(ch, first, programme, ch, first, kSliceFrames);
      float* const channels[2] = {work.getWritePointer(0), work.getWritePointer(1)};
      const auto start = std::chrono::steady_clock::now();
      for (int offset = first; offset < first + kSliceFrames; offset += block) {
        juce::AudioBuffer<float> view(channels, 2, offset, block);
        if (c.plugin != nullptr) {
          midi.clear();
          c.plugin->processBlock(view, midi);
        } else {
          floor.Process(view);
        }
      }
      const auto stop = std::chrono::steady_clock::now();
      if (round >= kWarmUpRounds) {
        c.nsPerFrame.push_back(std::chrono::duration<double, std::nano>(stop - start).count() / kSliceFrames);
      }
    }
  }
  for (auto& c : contenders) {
    if (c.plugin != nullptr) c.plugin->releaseResources();
  }
}

void PrintBlock(const std::vector<Contender>& contenders, int block, int rounds) {
  std::printf("\nblock %d (%d blocks a slice, %d slices each)\n", block, kSliceFrames / block, rounds);
  std::printf("  %-44s %9s  %15s  %10s\n", "", "ns/frame", "p10 .. p90", "ours/this");
  const Contender& ours = contenders.front();
  for (const auto& c : contenders) {
    if (c.nsPerFrame.empty()) continue;
    std::printf("  %-44s %9.2f  %6.2f .. %6.2f", c.name.c_str(), Median(c.nsPerFrame), Quantile(c.nsPerFrame, 0.1),
                Quantile(c.nsPerFrame, 0.9));
    if (&c != &ours && ours.Present()) {
      std::vector<double> ratios;
      for (size_t i = 0; i < c.nsPerFrame.size(); ++i) ratios.push_back(ours.nsPerFrame[i] / c.nsPerFrame[i]);
      std::printf("  %10.2f", Median(ratios));
    }
    std::printf("\n");
  }
}

// tools/bench hands every benchmark the same arguments: a Google Benchmark filter that cannot
// match this one skips it, other Google Benchmark options are not ours.
Options Parse(const juce::StringArray& args) {
  Options options;
  for (const auto& arg : args) {
    const juce::String value = arg.fromFirstOccurrenceOf("=", false, false);
    if (arg.startsWith("--benchmark_filter=")) {
      try {
        options.wanted = std::regex_search("Peers", std::regex(value.toStdString()));
      } catch (const std::regex_error&) {
      }
    } else if (arg.startsWith("--rounds=")) {
      options.rounds = std::max(1, value.getIntValue());
    } else if (arg.startsWith("--block=")) {
      options.onlyBlock = value.getIntValue();
    } else if (arg.startsWith("--bundle=")) {
      options.otherBundles.add(juce::File::getCurrentWorkingDirectory().getChildFile(value).getFullPathName());
    }
  }
  return options;
}

void Run(const Options& options) {
  std::printf(
      "Peers: ns per stereo frame, 32-bit in place at %.0f Hz, music-like input, plug-ins in turn;\n"
      "ns/frame and p10 .. p90 over the slices, ours/this the median of the per-round ratios\n",
      kRate);
  juce::VST3PluginFormat vst3;
  juce::LV2PluginFormat lv2;
  struct Hosted {
    juce::AudioPluginFormat& format;
    juce::String identifier;
  };
  std::vector<Hosted> hosted = {{vst3, KELVANE_BUNDLE_PATH}};
  for (const auto& bundle : options.otherBundles) hosted.push_back({vst3, bundle});
  hosted.push_back({lv2, "http://gareus.org/oss/lv2/meters#COR"});
  hosted.push_back({lv2, "http://gareus.org/oss/lv2/meters#K20stereo"});
  std::vector<Contender> contenders;
  for (const auto& h : hosted) {
    juce::String name;
    auto plugin = Load(h.format, h.identifier, name);
    if (plugin != nullptr && h.identifier != KELVANE_BUNDLE_PATH && h.format.getName() == vst3.getName()) {
      name += " #" + juce::String(contenders.size() + 1);
      std::printf("  #%d is %s\n", static_cast<int>(contenders.size() + 1), h.identifier.toRawUTF8());
    }
    // Our meter keeps the first row even when missing, so the ratios always read against it.
    if (plugin != nullptr || contenders.empty()) {
      contenders.push_back({name.toStdString(), std::move(plugin), false, {}});
    }
  }
  contenders.push_back({"correlation loop in the harness (floor)", nullptr, true, {}});

  CorrelationFloor floor;
  for (const int block : kBlockSizes) {
    if (options.onlyBlock != 0 && block != options.onlyBlock) continue;
    MeasureBlock(contenders, floor, block, options.rounds);
    PrintBlock(contenders, block, options.rounds);
  }
  std::printf("(the floor's last correlation: %.3f)\n", floor.Correlation());
}

class PeersBenchApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "bench_peers"; }
  const juce::String getApplicationVersion() override { return "1"; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String&) override {
    const Options options = Parse(getCommandLineParameterArray());
    if (options.wanted) Run(options);
    std::fflush(stdout);
    setApplicationReturnValue(0);
    quit();
  }

  void shutdown() override {}
  void anotherInstanceStarted(const juce::String&) override {}
};

}  // namespace

START_JUCE_APPLICATION(PeersBenchApplication)
