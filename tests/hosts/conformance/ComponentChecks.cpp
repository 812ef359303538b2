/*
 * Drives the plug-in class through its VST 3 interfaces as a host would and reports each mismatch
 * to a CheckLog. CheckInterfaces looks at creation, object identity and reference counts;
 * CheckHostSequence and CheckBothFacesSequence go from initialize to terminate, each on its own
 * instance. Both sequences send audio through RunBlocks, which compares a Block's output with its
 * input bit for bit, and end in Teardown, which expects no reference to be left. The order of the
 * checks matters, because they share the instance: each relies on the stereo arrangement and the
 * Bypass value that the one before it leaves.
 */
#include <cstring>
#include <vector>

#include "Checks.h"
#include "HostObjects.h"
#include "tests/hosts/ExpectedIdentity.h"
#include "tests/hosts/TestSignal.h"

namespace kelvane::hosts {

namespace {

namespace Vst = Steinberg::Vst;
using Steinberg::FUnknown;
using Steinberg::int32;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;

// Pairs an interface id with the name used in failure messages. The pointer refers to the SDK's
// own constant and is not a copy.
struct InterfaceId {
  const char* name;
  const Steinberg::int8* iid;
};

// Every interface of the single-component class, by the SDK's ids.
const InterfaceId kClassInterfaces[] = {
    {"FUnknown", Steinberg::FUnknown_iid},
    {"IPluginBase", Steinberg::IPluginBase_iid},
    {"IComponent", Vst::IComponent_iid},
    {"IAudioProcessor", Vst::IAudioProcessor_iid},
    {"IEditController", Vst::IEditController_iid},
    {"IEditController2", Vst::IEditController2_iid},
    {"IUnitInfo", Vst::IUnitInfo_iid},
    {"IConnectionPoint", Vst::IConnectionPoint_iid},
    {"IProcessContextRequirements", Vst::IProcessContextRequirements_iid},
    {"IMidiMapping", Vst::IMidiMapping_iid},
    {"IInfoListener", Vst::ChannelContext::IInfoListener_iid},
};

// The ids hosts pass to createInstance.
const InterfaceId kCreationInterfaces[] = {
    {"IComponent", Vst::IComponent_iid},           {"IAudioProcessor", Vst::IAudioProcessor_iid},
    {"IEditController", Vst::IEditController_iid}, {"IPluginBase", Steinberg::IPluginBase_iid},
    {"FUnknown", Steinberg::FUnknown_iid},
};

// Stands for an interface the class does not have, to see how queryInterface refuses.
const Steinberg::TUID kUnknownIid = INLINE_UID(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);

// Asks for an interface and returns null when refused. A non-null result carries a reference that
// the caller must release. The cast goes through void*, so the compiler cannot notice an Interface
// that does not match the iid.
template <typename Interface>
Interface* Query(FUnknown* object, const Steinberg::TUID iid) {
  void* obj = nullptr;
  if (object->queryInterface(iid, &obj) != kResultOk) return nullptr;
  return static_cast<Interface*>(obj);
}

// The returned pointer owns the instance's first reference, which the caller must release. On
// failure the reason is logged here and the callers just stop.
Vst::IComponent* Create(Steinberg::IPluginFactory& factory, CheckLog& log) {
  void* obj = nullptr;
  // The class id is passed as 16 raw bytes behind a character pointer, not as text, so it may
  // contain zero bytes and must be in this platform's byte order.
  const tresult result =
      factory.createInstance(reinterpret_cast<Steinberg::FIDString>(PlatformClassId()), Vst::IComponent_iid, &obj);
  log.Check(result == kResultOk && obj != nullptr, "createInstance(IComponent) gave %d", static_cast<int>(result));
  return result == kResultOk ? static_cast<Vst::IComponent*>(obj) : nullptr;
}

// The array arrives here as a plain pointer, so its length of 128 has to be given explicitly.
std::string Text(const Vst::String128 text) { return Utf8(text, 128); }

// ---- processing ----

struct Setup {
  int32 sampleSize;
  double rate;
  // The largest block announced to the plug-in, and also the length of the channel buffers in
  // RunBlocks.
  int32 maxBlock;
  int32 channels;
};

// The sample size alternates from entry to entry and the rate or block size changes with it, so
// one instance has to replace its whole setup each time. Both channel counts are run with both
// sample sizes.
const Setup kSetups[] = {
    {Vst::kSample32, 44100.0, 64, 2},   {Vst::kSample64, 48000.0, 512, 2}, {Vst::kSample32, 96000.0, 4096, 2},
    {Vst::kSample64, 96000.0, 4096, 2}, {Vst::kSample32, 48000.0, 512, 1}, {Vst::kSample64, 44100.0, 256, 1},
};

// Every count other than 1 gives stereo; the setups use 1 and 2.
Vst::SpeakerArrangement Arrangement(int32 channels) {
  return channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
}

// One block's buses over host-owned channel memory.
template <typename Sample>
class Block {
 public:
  // The frames given here are the capacity, and later calls must not ask for more. The pointers
  // are collected once, so the channel vectors must not be resized afterwards, and a copied Block
  // would still point into the original's memory.
  Block(int32 channels, int32 frames)
      : input_(static_cast<std::size_t>(channels), std::vector<Sample>(static_cast<std::size_t>(frames))),
        output_(input_),
        expected_(input_) {
    for (auto& channel : input_) inputPointers_.push_back(channel.data());
    for (auto& channel : output_) outputPointers_.push_back(channel.data());
  }

  // Fills the inputs with fresh signal and the outputs with garbage the plug-in must overwrite.
  void Fill(int32 frames, std::uint32_t seed) {
    for (std::size_t ch = 0; ch < input_.size(); ++ch) {
      // Each channel gets its own seed, so swapped or duplicated channels show up as differences.
      FillTestSignal(input_[ch].data(), frames, seed + static_cast<std::uint32_t>(ch));
      // Copied before processing, because an in-place block overwrites the input and would leave
      // nothing to compare with.
      expected_[ch] = input_[ch];
      // The inverted seed gives other content than the input, so samples the plug-in leaves
      // unwritten are found by the comparison.
      FillTestSignal(output_[ch].data(), frames, ~seed);
    }
  }

  // The result points at this Block's buses and channel lists, so the Block must outlive the
  // process call, and the next call to Data rebinds the same buses.
  Vst::ProcessData Data(int32 frames, bool inPlace, Vst::IParameterChanges* changes) {
    Bind(inBus_, inputPointers_);
    // In place means that both buses list the same channel memory, so the plug-in reads and writes
    // the same samples.
    Bind(outBus_, inPlace ? inputPointers_ : outputPointers_);
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    // The format follows from the template type and has to agree with the sample size given to
    // setupProcessing.
    data.symbolicSampleSize = sizeof(Sample) == 4 ? Vst::kSample32 : Vst::kSample64;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus_;
    data.outputs = &outBus_;
    data.inputParameterChanges = changes;
    return data;
  }

  // Empty when every output channel equals its input bit for bit, else where and how it differs.
  std::string Difference(int32 frames, bool inPlace) const {
    for (std::size_t ch = 0; ch < input_.size(); ++ch) {
      // After an in-place block the result lies in the input buffers, and the output buffers still
      // hold their garbage.
      const Sample* out = inPlace ? input_[ch].data() : output_[ch].data();
      // Comparing bits instead of values tells -0.0 from 0.0 and lets a NaN match itself. With
      // zero frames there is nothing to differ, so the block passes.
      const int i = FirstDifference(out, expected_[ch].data(), frames);
      if (i >= 0) {
        return "channel " + std::to_string(ch) + " frame " + std::to_string(i) + ": in " +
               DescribeSample(expected_[ch][static_cast<std::size_t>(i)]) + ", out " + DescribeSample(out[i]);
      }
    }
    return {};
  }

 private:
  static void Bind(Vst::AudioBusBuffers& bus, std::vector<Sample*>& pointers) {
    bus.numChannels = static_cast<int32>(pointers.size());
    // No channel is announced as silent, so the plug-in has to look at the samples.
    bus.silenceFlags = 0;
    // The two channel pointers share storage in the SDK's union, so just the one matching the
    // sample type is set.
    if constexpr (sizeof(Sample) == 4) {
      bus.channelBuffers32 = pointers.data();
    } else {
      bus.channelBuffers64 = pointers.data();
    }
  }

  // The declaration order matters: the constructor initialises the second and third of these from
  // the first, and members are initialised in the order they are declared.
  std::vector<std::vector<Sample>> input_, output_, expected_;
  std::vector<Sample*> inputPointers_, outputPointers_;
  Vst::AudioBusBuffers inBus_, outBus_;
};

std::vector<std::uint8_t> ComponentState(Vst::IComponent& component, CheckLog& log) {
  MemoryStream stream;
  log.Check(component.getState(&stream) == kResultOk, "getState failed");
  // The stream lives on this function's stack, so a reference the plug-in kept would dangle after
  // the return.
  log.Check(stream.ForeignReferences() == 0, "getState kept %d stream references", stream.ForeignReferences());
  return stream.data;
}

void CheckState(Vst::IComponent& component, const std::uint8_t (&expected)[4], const char* when, CheckLog& log) {
  const std::vector<std::uint8_t> state = ComponentState(component, log);
  // The size is tested first, so a state shorter than four bytes is reported without being read
  // past its end.
  log.Check(state.size() == 4 && std::memcmp(state.data(), expected, 4) == 0, "%s: state %s, expected %s", when,
            Hex(state.data(), static_cast<int>(state.size())).c_str(), Hex(expected, 4).c_str());
}

// Host parameter flushes: zero frames with no buses, and with buses of no channels.
tresult Flush(Vst::IAudioProcessor& processor, int32 sampleSize, bool withBuses, Vst::IParameterChanges* changes) {
  // Left as constructed, these buses have no channels and no sample pointers.
  Vst::AudioBusBuffers in, out;
  Vst::ProcessData data{};
  data.processMode = Vst::kRealtime;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = 0;
  // Without buses the zeroed counts and null pointers stay, so the plug-in must not touch a bus
  // before checking that there is one.
  if (withBuses) {
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
  }
  data.inputParameterChanges = changes;
  return processor.process(data);
}

// Sends a fixed series of blocks through an active processor. Sample must match setup.sampleSize,
// and Bypass must be off on entry; it is off again on return, so that the next setup can start
// from the same state.
template <typename Sample>
void RunBlocks(Vst::IComponent& component, Vst::IAudioProcessor& processor, const Setup& setup, const char* label,
               CheckLog& log) {
  const int32 max = setup.maxBlock;
  Block<Sample> block(setup.channels, max);
  ParameterChanges changes;
  struct Step {
    int32 frames;
    bool inPlace;
    int bypass;  // -1: no change; 0/1: a Bypass point at offset 0
  };
  // No step exceeds the announced maximum. With a maximum of 512 the blocks have 512, 0, 1, 257,
  // 511, 17, 512 and 170 frames: full, empty, odd and short ones, with the fourth and the last in
  // place.
  const Step steps[] = {
      {max, false, -1},     {0, false, -1},        {1, false, -1},  {max / 2 + 1, true, -1},
      {max - 1, false, -1}, {17 % max, false, -1}, {max, false, 1}, {max / 3, true, -1},
  };
  std::uint32_t seed = 7;
  bool bypassed = false;
  for (const Step& step : steps) {
    // The list is reused, so without clearing it a Bypass point would be sent again with the
    // following block.
    changes.Clear();
    if (step.bypass >= 0) changes.Set(kBypassParamId, 0, step.bypass);
    // Kept for the message alone. The expected output is the input in both states, so the
    // comparison itself does not change.
    if (step.bypass >= 0) bypassed = step.bypass == 1;
    // A new seed for each step, so output left over from an earlier block does not match by
    // chance.
    block.Fill(step.frames, seed++);
    Vst::ProcessData data = block.Data(step.frames, step.inPlace, &changes);
    const tresult result = processor.process(data);
    log.Check(result == kResultOk, "%s: process of %d frames gave %d", label, step.frames, static_cast<int>(result));
    const std::string difference = block.Difference(step.frames, step.inPlace);
    log.Check(difference.empty(), "%s: %d frames%s%s not passed through bit for bit: %s", label, step.frames,
              step.inPlace ? " in place" : "", bypassed ? " bypassed" : "", difference.c_str());
  }
  // Bypass was switched on in the step before the last, and the last block carried no change. The
  // saved state must therefore show that the value lasts beyond the block that set it.
  CheckState(component, kStateBypassOn, label, log);

  // Bypass off again through a flush of zero frames, then with empty buses.
  changes.Clear();
  // The change arrives with no audio at all, and the state read after the flush must already show
  // it.
  changes.Set(kBypassParamId, 0, 0.0);
  log.Check(Flush(processor, setup.sampleSize, false, &changes) == kResultOk, "%s: flush without buses refused", label);
  CheckState(component, kStateBypassOff, "parameters flushed in a block of 0 frames", log);
  // From here the list is empty, so these flushes test the form of the call and not a parameter
  // change.
  changes.Clear();
  log.Check(Flush(processor, setup.sampleSize, true, &changes) == kResultOk, "%s: flush with empty buses refused",
            label);
  // A host may pass no list at all, so the plug-in has to accept a null pointer here.
  log.Check(Flush(processor, setup.sampleSize, true, nullptr) == kResultOk,
            "%s: flush without parameter changes refused", label);
}

void CheckProcessing(Vst::IComponent& component, Vst::IAudioProcessor& processor, CheckLog& log) {
  log.Check(processor.canProcessSampleSize(Vst::kSample32) == kResultTrue, "32-bit samples refused");
  log.Check(processor.canProcessSampleSize(Vst::kSample64) == kResultTrue, "64-bit samples refused");
  // The SDK numbers the two formats 0 and 1, so 2 is the first value that means neither.
  log.Check(processor.canProcessSampleSize(2) != kResultTrue, "an unknown sample size accepted");
  Vst::ProcessSetup wrong{Vst::kRealtime, 2, 512, 48000.0};
  // Tried before the real setups, each of which then has to be accepted even though this one was
  // refused.
  log.Check(processor.setupProcessing(wrong) != kResultOk, "setupProcessing with an unknown sample size accepted");

  // Within a setup the order is arrangement, setupProcessing, setActive, setProcessing, and then
  // the last two undone in reverse. The format may be changed only while the component is
  // inactive, so each round must end deactivated before the next begins.
  for (const Setup& setup : kSetups) {
    char label[96];
    std::snprintf(label, sizeof(label), "%s, %d-bit, %d Hz, blocks up to %d", setup.channels == 1 ? "mono" : "stereo",
                  setup.sampleSize == Vst::kSample32 ? 32 : 64, static_cast<int>(setup.rate), setup.maxBlock);
    Vst::SpeakerArrangement in = Arrangement(setup.channels), out = Arrangement(setup.channels);
    log.Check(processor.setBusArrangements(&in, 1, &out, 1) == kResultTrue, "%s: arrangement refused", label);
    Vst::ProcessSetup processSetup{Vst::kRealtime, setup.sampleSize, setup.maxBlock, setup.rate};
    log.Check(processor.setupProcessing(processSetup) == kResultOk, "%s: setupProcessing refused", label);
    log.Check(component.setActive(true) == kResultOk, "%s: setActive(true) refused", label);
    const tresult processing = processor.setProcessing(true);
    // Not implemented is accepted as well, because a plug-in may have nothing to do when
    // processing starts or stops.
    log.Check(processing == kResultOk || processing == Steinberg::kNotImplemented, "%s: setProcessing(true) gave %d",
              label, static_cast<int>(processing));
    // Picks the buffer type that matches the sample size just set up; the other one would make the
    // plug-in read floats as doubles or the reverse.
    if (setup.sampleSize == Vst::kSample32) {
      RunBlocks<float>(component, processor, setup, label, log);
    } else {
      RunBlocks<double>(component, processor, setup, label, log);
    }
    // RunBlocks compares output frame i with input frame i, so a reported delay would contradict
    // what it has just measured.
    log.Check(processor.getLatencySamples() == 0, "%s: latency %u", label, processor.getLatencySamples());
    log.Check(processor.getTailSamples() == Vst::kNoTail, "%s: tail %u", label, processor.getTailSamples());
    processor.setProcessing(false);
    log.Check(component.setActive(false) == kResultOk, "%s: setActive(false) refused", label);
  }
  // The last setups were mono, so stereo is put back for the checks that follow.
  Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, stereoOut = Vst::SpeakerArr::kStereo;
  processor.setBusArrangements(&stereo, 1, &stereoOut, 1);
}

// ---- buses, parameters, state, view ----

void CheckBuses(Vst::IComponent& component, Vst::IAudioProcessor& processor, CheckLog& log) {
  // Must run before anything else changes the arrangement, since the loop below expects the two
  // channels of a new instance. It ends with stereo set again.
  log.Check(component.getBusCount(Vst::kAudio, Vst::kInput) == 1, "%d audio inputs",
            component.getBusCount(Vst::kAudio, Vst::kInput));
  log.Check(component.getBusCount(Vst::kAudio, Vst::kOutput) == 1, "%d audio outputs",
            component.getBusCount(Vst::kAudio, Vst::kOutput));
  log.Check(
      component.getBusCount(Vst::kEvent, Vst::kInput) == 0 && component.getBusCount(Vst::kEvent, Vst::kOutput) == 0,
      "event buses offered");
  struct Expected {
    int32 direction;
    const char* name;
  };
  for (const Expected& bus : {Expected{Vst::kInput, "Input"}, Expected{Vst::kOutput, "Output"}}) {
    Vst::BusInfo info{};
    if (!log.Check(component.getBusInfo(Vst::kAudio, bus.direction, 0, info) == kResultOk, "no bus info for %s",
                   bus.name)) {
      // The remaining checks read the bus info, which was not filled in.
      continue;
    }
    log.Check(info.mediaType == Vst::kAudio && info.direction == bus.direction, "%s: media %d direction %d", bus.name,
              info.mediaType, info.direction);
    log.Check(info.channelCount == 2, "%s: %d channels at first", bus.name, info.channelCount);
    log.Check(Text(info.name) == bus.name, "bus named \"%s\", expected \"%s\"", Text(info.name).c_str(), bus.name);
    log.Check(info.busType == Vst::kMain, "%s: bus type %d", bus.name, info.busType);
    log.Check((info.flags & Vst::BusInfo::kDefaultActive) != 0, "%s: not active by default", bus.name);
    // Index 1 is the first beyond the single bus and must be refused.
    log.Check(component.getBusInfo(Vst::kAudio, bus.direction, 1, info) != kResultOk, "%s: a second bus answered",
              bus.name);
    log.Check(component.activateBus(Vst::kAudio, bus.direction, 0, true) == kResultOk, "%s: activateBus refused",
              bus.name);
  }

  struct Case {
    Vst::SpeakerArrangement in, out;
    bool accepted;
    const char* name;
  };
  // Counting channels is not enough to pass these cases. The surround pair has two speakers like
  // stereo and the centre speaker is one channel like mono, yet both must be refused, as must
  // different layouts on the two sides.
  const Case cases[] = {
      {Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true, "mono"},
      {Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true, "stereo"},
      {Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false, "1 in / 2 out"},
      {Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false, "2 in / 1 out"},
      {Vst::SpeakerArr::kStereoSurround, Vst::SpeakerArr::kStereoSurround, false, "a surround pair"},
      {Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereoSurround, false, "stereo in / a surround pair out"},
      {Vst::kSpeakerC, Vst::kSpeakerC, false, "a centre speaker for mono"},
  };
  for (const Case& c : cases) {
    // The call takes pointers to writable values, so it gets copies and the table stays as it is.
    Vst::SpeakerArrangement in = c.in, out = c.out;
    const tresult result = processor.setBusArrangements(&in, 1, &out, 1);
    log.Check((result == kResultTrue) == c.accepted, "%s %s", c.name, c.accepted ? "refused" : "accepted");
    if (!c.accepted) continue;
    // Zero is neither of the accepted arrangements, so a getBusArrangement that writes nothing is
    // caught by the comparison.
    Vst::SpeakerArrangement gotIn = 0, gotOut = 0;
    processor.getBusArrangement(Vst::kInput, 0, gotIn);
    processor.getBusArrangement(Vst::kOutput, 0, gotOut);
    log.Check(gotIn == c.in && gotOut == c.out, "%s: arrangement reads back as %X / %X", c.name,
              static_cast<unsigned>(gotIn), static_cast<unsigned>(gotOut));
    Vst::BusInfo info{};
    component.getBusInfo(Vst::kAudio, Vst::kInput, 0, info);
    // The channel count in the bus info must follow the new arrangement: 1 after mono and 2 after
    // stereo.
    log.Check(info.channelCount == (c.in == Vst::SpeakerArr::kMono ? 1 : 2), "%s: input bus has %d channels", c.name,
              info.channelCount);
  }
  Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
  log.Check(processor.setBusArrangements(&in, 1, &out, 1) == kResultTrue, "stereo could not be set back");
}

void CheckParameters(Vst::IEditController& controller, CheckLog& log) {
  log.Check(controller.getParameterCount() == 1, "%d parameters, expected Bypass alone",
            controller.getParameterCount());
  Vst::ParameterInfo info{};
  // The fields are examined only if the call filled them in; otherwise each would add a misleading
  // failure.
  if (log.Check(controller.getParameterInfo(0, info) == kResultOk, "no parameter info")) {
    log.Check(info.id == kBypassParamId, "parameter id %u", info.id);
    log.Check(Text(info.title) == kBypassTitle, "parameter title \"%s\"", Text(info.title).c_str());
    log.Check((info.flags & Vst::ParameterInfo::kIsBypass) != 0, "parameter not flagged as bypass (flags %X)",
              static_cast<unsigned>(info.flags));
    log.Check((info.flags & Vst::ParameterInfo::kCanAutomate) != 0, "bypass not automatable");
    // One step means two positions, off and on.
    log.Check(info.stepCount == 1, "bypass has %d steps", info.stepCount);
    log.Check(info.defaultNormalizedValue == 0.0, "bypass default %g", info.defaultNormalizedValue);
  }
  // With a single parameter, index 1 is the first that must be refused.
  log.Check(controller.getParameterInfo(1, info) != kResultOk, "a second parameter answered");
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0.0, kBypassOff}, Case{1.0, kBypassOn}}) {
    Vst::String128 text{};
    log.Check(controller.getParamStringByValue(kBypassParamId, c.value, text) == kResultOk && Text(text) == c.text,
              "bypass text at %g: \"%s\"", c.value, Text(text).c_str());
  }
  // Holds only while nothing has moved Bypass yet, which is why this function has to run before
  // the processing and state checks.
  log.Check(controller.getParamNormalized(kBypassParamId) == 0.0, "bypass starts at %g",
            controller.getParamNormalized(kBypassParamId));
}

void CheckStateRestore(Vst::IComponent& component, Vst::IEditController& controller, CheckLog& log) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    double bypass;
  };
  // The rows fit a signed 32-bit little-endian number that means on when above zero: 2 gives on,
  // and FF FF FF FF, which is -1, gives off. Bytes after the fourth are ignored. The expected
  // values alternate from row to row, starting from off, so a setState that changes nothing fails
  // at once, and the last row leaves Bypass off.
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x00}, 1.0},
      {{0x00, 0x00, 0x00, 0x00}, 0.0},
      {{0x02, 0x00, 0x00, 0x00}, 1.0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0.0},
      {{0x01, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC}, 1.0},
      {{0x00, 0x00, 0x00, 0x00}, 0.0},
  };
  for (const Case& c : cases) {
    const std::string bytes = Hex(c.bytes.data(), static_cast<int>(c.bytes.size()));
    MemoryStream stream(c.bytes);
    log.Check(component.setState(&stream) == kResultOk, "setState(%s) refused", bytes.c_str());
    // Component and controller are one object, so the restored value must be visible here without
    // a separate transfer of the state.
    log.Check(controller.getParamNormalized(kBypassParamId) == c.bypass, "setState(%s) gives bypass %g", bytes.c_str(),
              controller.getParamNormalized(kBypassParamId));
    log.Check(stream.ForeignReferences() == 0, "setState kept the stream");
  }
  // All of the saved data is in the component's state, so the controller is expected to write
  // nothing and to accept an empty stream in return.
  MemoryStream controllerState;
  log.Check(controller.getState(&controllerState) == kResultOk && controllerState.data.empty(),
            "controller getState wrote %d bytes", static_cast<int>(controllerState.data.size()));
  MemoryStream empty;
  log.Check(controller.setState(&empty) == kResultOk, "controller setState refused");
}

void CheckView(Vst::IEditController& controller, CheckLog& log) {
  log.Check(controller.createView("no such view") == nullptr, "createView of an unknown name gives a view");
  Steinberg::IPlugView* view = controller.createView(Vst::ViewType::kEditor);
  // Everything below calls into the view, so there is nothing more to check without one.
  if (!log.Check(view != nullptr, "createView(\"editor\") gives no view")) return;
  Steinberg::ViewRect rect{};
  log.Check(view->getSize(&rect) == kResultOk && rect.getWidth() == kEditorWidth && rect.getHeight() == kEditorHeight,
            "editor size %d x %d", rect.getWidth(), rect.getHeight());
  log.Check(view->canResize() == kResultFalse, "editor says the host may resize it");
  // Proposals outside the limits are clamped into them and refused; the default size is kept.
  struct Case {
    // The proposed size, the size it must be changed to, and whether the proposal counts as
    // accepted.
    int width, height, clampedWidth, clampedHeight;
    bool accepted;
  };
  // The limits come from the default 260 x 820: three times it is 780 x 2460, and a third of it,
  // cut to whole pixels, is 86 x 273. If the default size changes, these numbers must change too.
  const Case cases[] = {
      {kEditorWidth, kEditorHeight, kEditorWidth, kEditorHeight, true},
      {1000, 3000, 780, 2460, false},
      {50, 100, 86, 273, false},
  };
  for (const Case& c : cases) {
    // The rectangle is both input and output: the view writes the clamped size back into it, so
    // each case needs a fresh one.
    Steinberg::ViewRect proposal(0, 0, c.width, c.height);
    const tresult result = view->checkSizeConstraint(&proposal);
    // Result and written size are judged together, because a refusal must still hand back a usable
    // size.
    log.Check((result == kResultTrue) == c.accepted && proposal.getWidth() == c.clampedWidth &&
                  proposal.getHeight() == c.clampedHeight,
              "checkSizeConstraint(%d x %d) gave %d x %d, result %d", c.width, c.height, proposal.getWidth(),
              proposal.getHeight(), static_cast<int>(result));
  }
#if defined(_WIN32)
  log.Check(view->isPlatformTypeSupported(Steinberg::kPlatformTypeHWND) == kResultTrue, "HWND not supported");
#endif
  log.Check(view->isPlatformTypeSupported("no such platform") != kResultTrue, "an unknown platform type accepted");
  // createView handed over one reference and nothing here attached the view, so a single release
  // must bring the count to zero.
  const Steinberg::uint32 left = view->release();
  log.Check(left == 0, "the view's last release leaves %u references", left);
}

}  // namespace

void CheckInterfaces(Steinberg::IPluginFactory& factory, CheckLog& log) {
  // A separate instance for each id, because a host may ask for the object under a different
  // interface from the start.
  for (const InterfaceId& creation : kCreationInterfaces) {
    void* obj = nullptr;
    const tresult result =
        factory.createInstance(reinterpret_cast<Steinberg::FIDString>(PlatformClassId()), creation.iid, &obj);
    if (!log.Check(result == kResultOk && obj != nullptr, "createInstance(%s) gave %d", creation.name,
                   static_cast<int>(result))) {
      continue;
    }
    // Each VST 3 interface derives from FUnknown, so the pointer can be used as one whichever id
    // was asked for.
    auto* object = static_cast<FUnknown*>(obj);
    auto* component = Query<Vst::IComponent>(object, Vst::IComponent_iid);
    log.Check(component != nullptr, "an instance made for %s has no IComponent", creation.name);
    // The extra reference goes back first; otherwise the count read below could not reach zero.
    if (component != nullptr) component->release();
    const Steinberg::uint32 left = object->release();
    log.Check(left == 0, "an instance made for %s keeps %u references after its last release", creation.name, left);
  }

  Vst::IComponent* component = Create(factory, log);
  if (component == nullptr) return;
  // addRef returns the new count, so 2 means that there was exactly one reference before. The
  // release after it restores that.
  log.Check(component->addRef() == 2, "a new instance does not start with one reference");
  component->release();
  // Kept as the reference point for the identity checks in the loop, and released only after them.
  FUnknown* identity = Query<FUnknown>(component, Steinberg::FUnknown_iid);
  log.Check(identity != nullptr, "no FUnknown");
  for (const InterfaceId& id : kClassInterfaces) {
    auto* object = Query<FUnknown>(component, id.iid);
    if (!log.Check(object != nullptr, "queryInterface(%s) refused", id.name)) continue;
    // Object identity: FUnknown asked of any interface is the same pointer.
    FUnknown* same = Query<FUnknown>(object, Steinberg::FUnknown_iid);
    // COM rules let a host compare FUnknown pointers to learn whether two interfaces belong to the
    // same object, so this pointer must not depend on the path taken.
    log.Check(same == identity, "FUnknown through %s is another object", id.name);
    if (same != nullptr) same->release();
    auto* back = Query<Vst::IComponent>(object, Vst::IComponent_iid);
    // The way back must work from each interface too, and must lead to the pointer the host
    // already holds.
    log.Check(back == component, "IComponent through %s is another pointer", id.name);
    if (back != nullptr) back->release();
    // Each query added a reference, so each turn of the loop gives back what it took. The count
    // taken after the loop depends on it.
    object->release();
  }
  // Starts as some non-null address, so the check can tell whether a refusal really writes null or
  // leaves the pointer as it was.
  void* obj = &obj;
  log.Check(component->queryInterface(kUnknownIid, &obj) == Steinberg::kNoInterface && obj == nullptr,
            "an unknown interface id is answered");
  // Set again because the refusal above should have cleared it.
  obj = &obj;
  log.Check(component->queryInterface(Steinberg::IPluginFactory_iid, &obj) == Steinberg::kNoInterface && obj == nullptr,
            "the instance claims to be a factory");

  // Through the interfaces: a few calls that only work when the slots are where the headers say.
  if (auto* units = Query<Vst::IUnitInfo>(component, Vst::IUnitInfo_iid)) {
    Vst::UnitInfo unit{};
    // A wrong slot order would call some other method here, so a plausible count together with the
    // root unit's id shows that the table matches the header.
    log.Check(units->getUnitCount() >= 1 && units->getUnitInfo(0, unit) == kResultOk && unit.id == Vst::kRootUnitId,
              "no root unit");
    units->release();
  }
  if (identity != nullptr) identity->release();
  // With the queried references returned, one remains from Create and this call makes it two. A
  // higher number means that a queryInterface or release miscounts.
  log.Check(component->addRef() == 2, "queried interfaces were not all given back");
  component->release();
  const Steinberg::uint32 left = component->release();
  log.Check(left == 0, "the instance keeps %u references after its last release", left);
}

// The host's last calls: terminate, and every reference it took given back.
void Teardown(Vst::IComponent* component, Vst::IAudioProcessor* processor, Vst::IEditController* controller,
              const HostApplication& context, CheckLog& log) {
  // Terminate comes while the interfaces are still held, and the component is released last, so
  // its return value is the object's final count.
  log.Check(component->terminate() == kResultOk, "terminate refused");
  if (processor != nullptr) processor->release();
  if (controller != nullptr) controller->release();
  const Steinberg::uint32 left = component->release();
  log.Check(left == 0, "the instance keeps %u references after its last release", left);
  // Asked after the instance is gone. The context belongs to the caller's stack, so a reference
  // still counted here would soon point at a dead object.
  log.Check(context.ForeignReferences() == 0, "the host context keeps %d references", context.ForeignReferences());
}

void CheckHostSequence(Steinberg::IPluginFactory& factory, CheckLog& log) {
  Vst::IComponent* component = Create(factory, log);
  if (component == nullptr) return;
  // The context and the handler are locals whose addresses the plug-in receives, so Teardown has
  // to run before this function returns.
  HostApplication context;
  ComponentHandler handler;
  log.Check(component->initialize(&context) == kResultOk, "initialize refused");
  auto* processor = Query<Vst::IAudioProcessor>(component, Vst::IAudioProcessor_iid);
  auto* controller = Query<Vst::IEditController>(component, Vst::IEditController_iid);
  // If an interface is missing, the checks are skipped but the teardown below still runs, and it
  // accepts null for either pointer.
  if (log.Check(processor != nullptr && controller != nullptr, "no IAudioProcessor or IEditController")) {
    Steinberg::TUID controllerId{};
    // Processor and controller are one class here, so the plug-in must refuse to name another; a
    // host would otherwise try to create it.
    log.Check(component->getControllerClassId(controllerId) != kResultOk,
              "a single component names a separate controller class");
    log.Check(controller->setComponentHandler(&handler) == kResultOk, "setComponentHandler refused");

    // The host's first state sync: the component state into the controller.
    {
      MemoryStream stream;
      log.Check(component->getState(&stream) == kResultOk, "getState failed");
      log.Check(stream.data == std::vector<std::uint8_t>(kStateBypassOff, kStateBypassOff + 4),
                "a new instance saves %s", Hex(stream.data.data(), static_cast<int>(stream.data.size())).c_str());
      // Writing left the position at the end of the stream, so without this step the controller
      // would find nothing to read.
      stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
      log.Check(controller->setComponentState(&stream) == kResultOk, "setComponentState refused");
    }

    log.Section("buses");
    // The order of these calls is fixed by what they expect: the bus check needs the arrangement
    // of a new instance, the parameter check needs Bypass untouched, and the processing check
    // leaves both stereo and Bypass off for the rest.
    CheckBuses(*component, *processor, log);
    log.Section("parameters");
    CheckParameters(*controller, log);
    log.Section("processing");
    if (auto* requirements = Query<Vst::IProcessContextRequirements>(component, Vst::IProcessContextRequirements_iid)) {
      // The answer is not compared; the call just has to return through this interface.
      requirements->getProcessContextRequirements();
      requirements->release();
    }
    CheckProcessing(*component, *processor, log);
    log.Section("state");
    CheckStateRestore(*component, *controller, log);
    log.Section("editor view");
    CheckView(*controller, log);
  }
  log.Section("teardown");
  // Withdraws the handler first, so that the plug-in can drop its reference before the count is
  // read at the end.
  if (controller != nullptr) controller->setComponentHandler(nullptr);
  Teardown(component, processor, controller, context, log);
  log.Check(handler.ForeignReferences() == 0, "the component handler keeps %d references", handler.ForeignReferences());
}

// A host that treats the one object as two (as some DAWs do): initialize and terminate through
// both faces, setupProcessing before setBusArrangements, sessions at three rates, and a fresh
// offline setup at 8 192 frames for each render.
void CheckBothFacesSequence(Steinberg::IPluginFactory& factory, CheckLog& log) {
  Vst::IComponent* component = Create(factory, log);
  if (component == nullptr) return;
  HostApplication context;
  log.Check(component->initialize(&context) == kResultOk, "initialize refused");
  auto* processor = Query<Vst::IAudioProcessor>(component, Vst::IAudioProcessor_iid);
  auto* controller = Query<Vst::IEditController>(component, Vst::IEditController_iid);
  if (log.Check(processor != nullptr && controller != nullptr, "no IAudioProcessor or IEditController")) {
    // The same object is initialised a second time, and this must succeed without disturbing what
    // the first call set up.
    log.Check(controller->initialize(&context) == kResultOk, "initialize through the controller face refused");
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
      // Each rate runs a session of 1024-frame blocks and then a render of 8192, so one instance
      // goes through six setups and its block size grows and shrinks in turn.
      for (const bool render : {false, true}) {
        const Setup setup{Vst::kSample32, rate, render ? 8192 : 1024, 2};
        char label[96];
        std::snprintf(label, sizeof(label), "both faces, %d Hz, %s", static_cast<int>(rate),
                      render ? "offline render at 8192" : "session");
        Vst::ProcessSetup processSetup{render ? Vst::kOffline : Vst::kRealtime, setup.sampleSize, setup.maxBlock,
                                       setup.rate};
        // Here the setup comes before the arrangement, the reverse of CheckProcessing, so the
        // plug-in must not depend on either order.
        log.Check(processor->setupProcessing(processSetup) == kResultOk, "%s: setupProcessing refused", label);
        Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
        log.Check(processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue, "%s: arrangement refused", label);
        log.Check(component->setActive(true) == kResultOk, "%s: setActive(true) refused", label);
        processor->setProcessing(true);
        // With a maximum of 8192 the blocks include 4097 and 2730 frames in place. Bypass ends
        // off, as the next round needs.
        RunBlocks<float>(*component, *processor, setup, label, log);
        processor->setProcessing(false);
        log.Check(component->setActive(false) == kResultOk, "%s: setActive(false) refused", label);
      }
    }
    log.Check(controller->terminate() == kResultOk, "terminate through the controller face refused");
    // The component face has not been terminated yet, so ending the controller face must leave the
    // buses in place. The component's own terminate follows in Teardown.
    log.Check(component->getBusCount(Vst::kAudio, Vst::kInput) == 1, "the controller's terminate took the buses");
  }
  Teardown(component, processor, controller, context, log);
}

}  // namespace kelvane::hosts
