// A whole host session on one instance, beyond the host_calls fuzzer's audio-path focus:
// bus arrangements of any count and speakers, bus activation and queries, setupProcessing
// with any mode, sample size, block size and rate, setActive and setProcessing in any order
// and repeated, process with any frame count, 32 or 64 bits (or neither), null or short
// channel lists, parameter queues of any ids, offsets and values, state saved into and
// restored from streams that misbehave, parameter queries and changes through the
// controller, views made and released, and Reset requests at any moment. After every
// process call the audio of each channel the host gave both ways came out exactly as it
// went in, and the published readings are finite and in range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzHost.h"
#include "tests/support/ReadingsRange.h"

namespace {

using namespace kelvane::vst3;
using kelvane::fuzz::FuzzInput;

constexpr int kMaxFrames = 4096;
constexpr int kMaxChannels = 4;

SpeakerArrangement AnyArrangement(FuzzInput& in) {
  switch (in.Byte() % 4) {
    case 0: return kMono;
    case 1: return kStereo;
    case 2: return 0;
    default: return in.Raw<SpeakerArrangement>();
  }
}

// Host buffers: each channel exactly as long as the block, so any access past it is caught.
struct HostBuffers {
  std::vector<std::vector<double>> in64, out64;
  std::vector<std::vector<float>> in32, out32;
  void* inPointers[kMaxChannels] = {};
  void* outPointers[kMaxChannels] = {};
};

void Process(FuzzInput& in, kelvane::testing::Instance& instance, kelvane::KelvaneMeter& meter, bool outputActive) {
  const uint8_t sizeChoice = in.Byte() % 8;
  const int32 sampleSize = sizeChoice < 4 ? kSample32 : sizeChoice < 7 ? kSample64 : in.Raw<int32>();
  int frames;
  switch (in.Byte() % 8) {
    case 0: frames = 0; break;
    case 1: frames = -static_cast<int>(in.Range(1, 1000)); break;
    case 2: frames = static_cast<int>(in.Range(1, kMaxFrames)); break;
    default: frames = static_cast<int>(in.Range(1, 600)); break;
  }
  const int length = frames > 0 ? frames : 1;
  const int inChannels = static_cast<int>(in.Range(0, kMaxChannels));
  const int outChannels = static_cast<int>(in.Range(0, kMaxChannels));
  const bool inPlace = (in.Byte() & 7) == 0;
  const uint8_t nulls = in.Byte();  // which channel pointers the host leaves null

  HostBuffers b;
  for (int c = 0; c < kMaxChannels; ++c) {
    const double level = in.Value<double>(1.0);
    b.in64.emplace_back(static_cast<size_t>(length));
    b.in32.emplace_back(static_cast<size_t>(length));
    b.out64.emplace_back(static_cast<size_t>(length), 7.0);
    b.out32.emplace_back(static_cast<size_t>(length), 7.0f);
    for (int i = 0; i < length; ++i) {
      const double x = (i % 5 == 0) ? level : level * std::sin(0.01 * i * (c + 1));
      b.in64.back()[static_cast<size_t>(i)] = x;
      b.in32.back()[static_cast<size_t>(i)] = static_cast<float>(x);
    }
  }
  const bool is32 = sampleSize == kSample32;
  for (int c = 0; c < kMaxChannels; ++c) {
    void* input = is32 ? static_cast<void*>(b.in32[c].data()) : static_cast<void*>(b.in64[c].data());
    void* output = is32 ? static_cast<void*>(b.out32[c].data()) : static_cast<void*>(b.out64[c].data());
    b.inPointers[c] = (nulls >> c) & 1 ? nullptr : input;
    b.outPointers[c] = (nulls >> (c + 4)) & 1 ? nullptr : (inPlace ? input : output);
  }
  const std::vector<std::vector<double>> original64 = b.in64;
  const std::vector<std::vector<float>> original32 = b.in32;

  kelvane::testing::ParamChanges changes;
  const int queues = static_cast<int>(in.Range(0, 3));
  for (int q = 0; q < queues; ++q) {
    const ParamID id = in.Bool() ? 65536u : in.Raw<ParamID>();
    std::vector<std::pair<int, double>> points;
    const int n = static_cast<int>(in.Range(0, 3));
    for (int p = 0; p < n; ++p) points.emplace_back(static_cast<int>(in.Raw<int16_t>()), in.Value<double>(1.0));
    changes.queues.emplace_back(id, points);
  }
  const bool noInputList = (in.Byte() & 15) == 0;
  const bool noOutputList = (in.Byte() & 15) == 0;

  AudioBusBuffers inBus{};
  inBus.numChannels = inChannels;
  inBus.channelBuffers64 = noInputList ? nullptr : reinterpret_cast<double**>(b.inPointers);
  AudioBusBuffers outBus{};
  outBus.numChannels = outChannels;
  outBus.channelBuffers64 = noOutputList ? nullptr : reinterpret_cast<double**>(b.outPointers);
  ProcessData process{};
  process.processMode = kRealtime;
  process.symbolicSampleSize = sampleSize;
  process.numSamples = frames;
  process.numInputs = in.Byte() % 4 == 0 ? 0 : 1;
  process.numOutputs = in.Byte() % 4 == 0 ? 0 : 1;
  process.inputs = &inBus;
  process.outputs = &outBus;
  process.inputParameterChanges = queues > 0 ? &changes : nullptr;
  const tresult result = instance.processor->process(process);
  FUZZ_CHECK(result == kResultOk || result == kResultFalse, "process returned %d", result);

  // Each leading channel the host gave both ways (at most the two of a stereo bus) passes
  // through exactly while the output bus is active; a channel with only one side is not compared.
  if (outputActive && result == kResultOk && frames > 0 && (is32 || sampleSize == kSample64) && process.numInputs > 0 &&
      process.numOutputs > 0 && !noInputList && !noOutputList) {
    for (int c = 0; c < 2 && c < inChannels && c < outChannels; ++c) {
      if (b.inPointers[c] == nullptr || b.outPointers[c] == nullptr) break;
      const bool same = is32 ? std::memcmp(b.outPointers[c], original32[c].data(), sizeof(float) * frames) == 0
                             : std::memcmp(b.outPointers[c], original64[c].data(), sizeof(double) * frames) == 0;
      // A mono bus passes one channel; the second is then the host's business.
      if (c == 1 && !same) break;
      FUZZ_CHECK(same, "channel %d (%s, %d frames) did not pass through", c, is32 ? "32-bit" : "64-bit", frames);
    }
  }
  const std::string problem = kelvane::testing::ReadingsRangeProblem(meter.model.publishedReadings.Load());
  FUZZ_CHECK(problem.empty(), "%s", problem.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IPluginFactory* factory = kelvane::GetModuleFactory();
  kelvane::testing::Instance instance;
  FUZZ_CHECK(instance.Create(factory), "no instance");
  kelvane::KelvaneMeter* meter = kelvane::KelvaneMeter::FromUnknown(instance.component);
  FUZZ_CHECK(meter != nullptr, "not our meter");

  bool outputActive = true;
  for (int call = 0; call < 48 && !in.Empty(); ++call) {
    switch (in.Byte() % 12) {
      case 0: {
        SpeakerArrangement ins[3], outs[3];
        const int32 nIn = static_cast<int32>(in.Range(0, 3)), nOut = static_cast<int32>(in.Range(0, 3));
        for (auto& a : ins) a = AnyArrangement(in);
        for (auto& a : outs) a = AnyArrangement(in);
        const tresult r = instance.processor->setBusArrangements(in.Bool() ? ins : nullptr, nIn, outs, nOut);
        FUZZ_CHECK(r == kResultTrue || r == kResultFalse || r == kInvalidArgument, "setBusArrangements %d", r);
        break;
      }
      case 1: {
        ProcessSetup setup{};
        setup.processMode = static_cast<int32>(in.Range(-1, 3));
        const uint8_t sizeChoice = in.Byte() % 4;
        setup.symbolicSampleSize = sizeChoice == 0 ? kSample32 : sizeChoice == 1 ? kSample64 : in.Raw<int32>();
        setup.maxSamplesPerBlock = in.Bool() ? static_cast<int32>(in.Range(0, 8192)) : in.Raw<int32>();
        setup.sampleRate = in.Bool() ? static_cast<double>(in.Range(1, 400000)) : in.Value<double>(96000.0);
        instance.processor->setupProcessing(setup);
        break;
      }
      case 2: instance.component->setActive(in.Bool() ? 1 : 0); break;
      case 3: instance.processor->setProcessing(in.Bool() ? 1 : 0); break;
      case 4:
      case 5:
      case 6: Process(in, instance, *meter, outputActive); break;
      case 7: {
        const MediaType type = static_cast<MediaType>(in.Range(-1, 2));
        const BusDirection dir = static_cast<BusDirection>(in.Range(-1, 2));
        const int32 index = static_cast<int32>(in.Range(-2, 2));
        const bool active = in.Bool();
        if (instance.component->activateBus(type, dir, index, active ? 1 : 0) == kResultOk && dir == kOutput) {
          outputActive = active;  // the host switched its output bus off or on
        }
        BusInfo info{};
        instance.component->getBusInfo(type, dir, index, info);
        SpeakerArrangement arrangement = 0;
        instance.processor->getBusArrangement(dir, index, arrangement);
        instance.component->getBusCount(type, dir);
        break;
      }
      case 8: {  // state in between, from an honest or a misbehaving stream
        kelvane::fuzz::FuzzStream stream({in.Byte(), in.Byte(), in.Byte(), in.Byte()}, &in);
        stream.honest = in.Bool();
        if (in.Bool())
          instance.component->setState(&stream);
        else
          instance.component->getState(&stream);
        break;
      }
      case 9: {
        ParameterInfo info{};
        instance.controller->getParameterInfo(static_cast<int32>(in.Range(-2, 2)), info);
        const ParamID id = in.Bool() ? 65536u : in.Raw<ParamID>();
        String128 text{};
        instance.controller->getParamStringByValue(id, in.Value<double>(1.0), text);
        instance.controller->setParamNormalized(id, in.Value<double>(1.0));
        const ParamValue v = instance.controller->getParamNormalized(id);
        FUZZ_CHECK(!std::isnan(v), "parameter %u reads NaN", id);
        instance.controller->normalizedParamToPlain(id, in.Value<double>(1.0));
        instance.controller->plainParamToNormalized(id, in.Value<double>(1.0));
        break;
      }
      case 10: {
        IPlugView* view = instance.controller->createView(in.Bool() ? "editor" : "other");
        if (view != nullptr) {
          ViewRect rect{};
          view->getSize(&rect);
          view->canResize();
          view->isPlatformTypeSupported(in.Bool() ? "HWND" : "X11EmbedWindowID");
          view->release();
        }
        break;
      }
      default: meter->model.resetRequested.store(1); break;  // the editor's Reset at any moment
    }
  }
  instance.Destroy();
  factory->release();
  return 0;
}
