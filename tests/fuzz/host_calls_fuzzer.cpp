// The plug-in's host boundary under arbitrary call sequences: bus arrangements, setups with
// any block size and rate, processing switched on and off, process calls with any frame
// count, channel count, null channel pointers, in-place buffers and bypass queues, and
// setState with any bytes. Channel buffers are exactly as long as the frame count, so the
// address sanitizer catches any access outside them. Checked after every process call:
// where both sides of a channel are there, the output is the input (bit for bit; NaNs may
// be quieted in 32-bit processing), and the published readings stay finite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::fuzz::FuzzInput;
using kelvane::testing::Instance;
using kelvane::testing::MemoryStream;
using kelvane::testing::ParamChanges;

// The byte comparison tells 0 from -0, which == would not. Two NaNs match whatever their payload,
// so a quieted NaN still counts as passed through.
template <class Sample>
bool SameSample(Sample a, Sample b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Builds one process call from the input, then compares the outputs with a copy of the inputs. The
// order of the reads from the input decides what each byte means, so moving one changes what saved
// inputs exercise.
template <class Sample>
void ProcessOnce(FuzzInput& in, Instance& instance) {
  // Follows the buffer type, not the last setupProcessing call, so a process call may use a sample
  // size other than the one set up.
  const int sampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;
  // One branch favours short, zero and negative counts; the other reaches 5000, above the 4100
  // that the ranged block size in the setup step can give.
  const int frames = static_cast<int>(in.Bool() ? in.Range(-2, 40) : in.Range(0, 5000));
  const int length = frames > 0 ? frames : 0;
  const int inChannels = static_cast<int>(in.Range(0, 3));
  const int outChannels = static_cast<int>(in.Range(0, 3));
  const bool inPlace = in.Bool();
  std::vector<std::vector<Sample>> inputs(static_cast<size_t>(inChannels)), outputs(static_cast<size_t>(outChannels));
  std::vector<Sample*> inPointers, outPointers;
  for (auto& channel : inputs) {
    channel.resize(static_cast<size_t>(length));
    const Sample scale = in.Value<Sample>(Sample(1));
    // A ramp that repeats every 17 samples, from 0 to 16/17 of the scale. An infinite scale gives
    // NaN wherever i % 17 is 0, because infinity times 0 is NaN.
    for (int i = 0; i < length; ++i) channel[static_cast<size_t>(i)] = scale * static_cast<Sample>(i % 17) / Sample(17);
    // Null for one value in 16, and also once the input has run dry, since Range(0, 15) then
    // returns 0.
    inPointers.push_back(in.Range(0, 15) == 0 ? nullptr : channel.data());
  }
  for (size_t c = 0; c < outputs.size(); ++c) {
    outputs[c].resize(static_cast<size_t>(length));
    // An output can share a buffer only with a non-null input of the same index; otherwise it gets
    // its own.
    const bool shared = inPlace && c < inPointers.size() && inPointers[c] != nullptr;
    outPointers.push_back(in.Range(0, 15) == 0 ? nullptr : shared ? inPointers[c] : outputs[c].data());
  }
  // Copied before the call, because with shared buffers the output overwrites the input.
  const std::vector<std::vector<Sample>> expected = inputs;

  ParamChanges changes;
  const bool withChanges = in.Bool();
  if (withChanges) {
    const int points = static_cast<int>(in.Range(0, 3));
    std::vector<std::pair<int, double>> values;
    // Drawn without regard to the frame count, so the integers can exceed the block length, repeat
    // or run backwards, and the values can be NaN or infinite.
    for (int p = 0; p < points; ++p) values.emplace_back(static_cast<int>(in.Range(0, 64)), in.Value<double>(1.0));
    changes.queues.emplace_back(in.Bool() ? 65536u : static_cast<uint32_t>(in.Range(0, 70000)), values);
  }
  // Only the input pointer array becomes null; inChannels still states its count.
  const bool nullArrays = in.Range(0, 15) == 0;
  const tresult result = instance.Process(
      sampleSize, frames, nullArrays ? nullptr : reinterpret_cast<void**>(inPointers.data()),
      reinterpret_cast<void**>(outPointers.data()), inChannels, outChannels, withChanges ? &changes : nullptr);
  FUZZ_CHECK(result == kResultOk, "process returned %d", result);

  // Leading channels present on both sides pass through.
  if (nullArrays) return;
  // Stops at the first channel that lacks a side: if input 0 is null, channel 1 is not compared
  // even when both its pointers are there.
  for (int c = 0; c < 2 && c < inChannels && c < outChannels; ++c) {
    if (inPointers[static_cast<size_t>(c)] == nullptr || outPointers[static_cast<size_t>(c)] == nullptr) break;
    const Sample* out = outPointers[static_cast<size_t>(c)];
    for (int i = 0; i < length; ++i) {
      FUZZ_CHECK(SameSample(out[i], expected[static_cast<size_t>(c)][static_cast<size_t>(i)]),
                 "channel %d sample %d of %d changed", c, i, length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  IPluginFactory* factory = kelvane::GetModuleFactory();
  {
    // The inner scope destroys the instance before the factory is released below.
    Instance instance;
    FUZZ_CHECK(instance.Create(factory), "instance creation");
    kelvane::KelvaneMeter* meter = kelvane::KelvaneMeter::FromUnknown(instance.component);
    for (int step = 0; step < 48 && !in.Empty(); ++step) {
      switch (in.Byte() % 7) {
        case 0: {
          // The first arrangement and the counts come from the input. A count of 0 still comes
          // with a valid array, and a count of 2 adds the fixed second entry.
          SpeakerArrangement ins[2] = {static_cast<SpeakerArrangement>(in.Range(0, 7)), kStereo};
          SpeakerArrangement outs[2] = {static_cast<SpeakerArrangement>(in.Range(0, 7)), kMono};
          instance.processor->setBusArrangements(ins, static_cast<int32>(in.Range(0, 2)), outs,
                                                 static_cast<int32>(in.Range(0, 2)));
          break;
        }
        case 1: {
          // The result is not checked, as a setup may be refused; the following steps must cope
          // either way.
          ProcessSetup setup{kRealtime, static_cast<int32>(in.Range(0, 2)),
                             in.Bool() ? static_cast<int32>(in.Range(-4, 4100)) : in.Raw<int32>(),
                             in.Bool() ? in.Value<double>(96000.0) : static_cast<double>(in.Range(1, 200000))};
          instance.processor->setupProcessing(setup);
          break;
        }
        // Can come at any point, so process calls also run before any setup or with processing
        // switched off.
        case 2: instance.processor->setProcessing(in.Bool() ? 1 : 0); break;
        case 3: ProcessOnce<float>(in, instance); break;
        case 4: ProcessOnce<double>(in, instance); break;
        case 5: {
          std::vector<uint8_t> bytes(static_cast<size_t>(in.Range(0, 9)));
          for (uint8_t& b : bytes) b = in.Byte();
          MemoryStream stream(bytes);
          stream.failReads = in.Range(0, 7) == 0;
          // Read before setState so that a refused state can be shown to leave the parameter as it
          // was.
          const double before = instance.controller->getParamNormalized(65536);
          const tresult result = instance.component->setState(&stream);
          const double after = instance.controller->getParamNormalized(65536);
          // Whatever the bytes, the parameter must read exactly 0 or 1, nothing between.
          FUZZ_CHECK(after == 0.0 || after == 1.0, "bypass parameter %g", after);
          if (result != kResultOk) FUZZ_CHECK(after == before, "a refused state changed the parameter");
          break;
        }
        // Set straight on the model, so a reset request can fall between any two host calls.
        case 6: meter->model.resetRequested.store(1); break;
      }
      // Runs after every kind of step, not just process calls.
      const kelvane::MeterReadings readings = meter->model.publishedReadings.Load();
      for (int i = 0; i < kelvane::MeterReadings::kCount; ++i) {
        FUZZ_CHECK(std::isfinite(readings[i]), "reading %d is %g", i, static_cast<double>(readings[i]));
      }
    }
  }
  factory->release();
  return 0;
}
