// The component and processor side of IPlugVST3: lifetime, interfaces, buses,
// setup and the real-time process wrapper.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "platform/framework/IPlugVST3.h"
#include "platform/framework/ScopedFlushDenormals.h"

namespace kelvane {

using namespace vst3;

namespace {
// Longest stretch the block callback is handed at once; longer host blocks are
// processed in stretches of this size, and it bounds the scratch memory.
constexpr int kMaxChunkFrames = 65536;
// Used when a host announces no usable maximum block size.
constexpr int kFallbackChunkFrames = 1024;

// Scratch channels start on cache lines: a wide store that splits a line costs two.
constexpr size_t kLineBytes = 64;
// Eight doubles fill one line. setupProcessing rounds the channel stride up to a multiple of this
// and adds one extra line as room to align the first channel.
constexpr size_t kLineSamples = kLineBytes / sizeof(double);
}  // namespace

// Both pointer tables get their full size here and ProcessChunks merely overwrites the entries, so
// the audio path never grows them. The widening form is picked here too: the list ends with the
// fastest, and asking for it runs any processor check before audio starts.
IPlugVST3::IPlugVST3(const PluginConfig& config)
    : IPlugAPIBase(config),
      IPlugProcessor(config),
      mInputPointers(static_cast<size_t>(MaxNChannels()), nullptr),
      mOutputPointers(static_cast<size_t>(MaxNChannels()), nullptr),
      mWidening(AvailableWidenings().back()) {}

// Covers an object destroyed without a final terminate. TerminateFace nulls both pointers after
// releasing them, so neither reference is given back twice.
IPlugVST3::~IPlugVST3() {
  if (mComponentHandler != nullptr) mComponentHandler->release();
  if (mHostContext != nullptr) mHostContext->release();
}

// Returns a borrowed pointer, or null when the object has no processor interface. The caller must
// hold its own reference for as long as it uses the result. The downcast is unchecked: any object
// answering to IAudioProcessor is taken to be an IPlugVST3.
IPlugVST3* IPlugVST3::FromUnknown(FUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  void* processor = nullptr;
  if (unknown->queryInterface(IAudioProcessor::iid.data(), &processor) != kResultOk || processor == nullptr) {
    return nullptr;
  }
  // The void pointer holds the address of the IAudioProcessor sub-object, so it must be cast back
  // to that type first. Casting straight to IPlugVST3 would skip the base offset adjustment and
  // could yield a wrong address.
  auto* self = static_cast<IPlugVST3*>(static_cast<IAudioProcessor*>(processor));
  // Gives back the reference queryInterface added.
  self->release();
  return self;
}

// Each interface is a separate base sub-object with its own address, so every branch casts to the
// exact type before the pointer becomes void. FUnknown always maps to the same sub-object, which
// lets a host compare identities. An unknown id stores null in obj and adds no reference.
tresult IPlugVST3::queryInterface(const TUID interfaceId, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  // The component sub-object stands for the shared bases.
  if (SameUid(interfaceId, FUnknown::iid) || SameUid(interfaceId, IPluginBase::iid) ||
      SameUid(interfaceId, IComponent::iid)) {
    found = static_cast<IComponent*>(this);
  } else if (SameUid(interfaceId, IAudioProcessor::iid)) {
    found = static_cast<IAudioProcessor*>(this);
  } else if (SameUid(interfaceId, IEditController::iid)) {
    found = static_cast<IEditController*>(this);
  } else if (SameUid(interfaceId, IEditController2::iid)) {
    found = static_cast<IEditController2*>(this);
  } else if (SameUid(interfaceId, IUnitInfo::iid)) {
    found = static_cast<IUnitInfo*>(this);
  } else if (SameUid(interfaceId, IConnectionPoint::iid)) {
    found = static_cast<IConnectionPoint*>(this);
  } else if (SameUid(interfaceId, IProcessContextRequirements::iid)) {
    found = static_cast<IProcessContextRequirements*>(this);
  } else if (SameUid(interfaceId, IMidiMapping::iid)) {
    found = static_cast<IMidiMapping*>(this);
  } else if (SameUid(interfaceId, IInfoListener::iid)) {
    found = static_cast<IInfoListener*>(this);
  } else {
    found = OwnInterface(interfaceId);
  }
  *obj = found;
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

// Null makes queryInterface answer kNoInterface. A non-null result is handed to the host unchanged
// and counted as a reference, so it must already point at the sub-object of the requested
// interface.
void* IPlugVST3::OwnInterface(const TUID) { return nullptr; }

// Relaxed order is enough, since whoever adds a reference already reaches the object through an
// existing one.
uint32 IPlugVST3::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 IPlugVST3::release() {
  // The release half publishes this thread's writes and the acquire half lets the last owner see
  // everyone else's before deleting. The count is kept in a local because the object may be gone
  // when it is returned.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// The component and controller share one object, and a host may initialize it through both. Each
// face owns one bit of mInitializedFaces, so PluginFace values must not overlap. The first face
// stores the context and creates the buses; the second merely sets its bit, and its context is not
// kept.
tresult IPlugVST3::InitializeFace(PluginFace face, FUnknown* context) {
  const int bit = static_cast<int>(face);
  // Only a second initialize through the same face is a host fault; the first context stays.
  if ((mInitializedFaces & bit) != 0) {
    mChecks.Note(HostIssue::kRepeatedInitialize);
    mChecks.Report();
    return kResultFalse;
  }
  // Must be read before the bit is set below, or no call would ever count as the first.
  const bool first = mInitializedFaces == 0;
  mInitializedFaces |= bit;
  if (!first) return kResultOk;
  if (context != nullptr) {
    // Balanced by the release in TerminateFace, or in the destructor if terminate never comes.
    context->addRef();
    mHostContext = context;
  }
  CreateBusesAndParameters();
  return kResultOk;
}

tresult IPlugVST3::TerminateFace(PluginFace face) {
  mInitializedFaces &= ~static_cast<int>(face);
  if (mInitializedFaces != 0) return kResultOk;  // the other face is still in use
  if (mComponentHandler != nullptr) mComponentHandler->release();
  // Cleared so that the destructor does not release it again.
  mComponentHandler = nullptr;
  if (mHostContext != nullptr) mHostContext->release();
  mHostContext = nullptr;
  mChecks.Report();
  return kResultOk;
}

// Sets one speaker bit per channel, lowest first: 6 channels give (1 << 6) - 1 = 0x3F. Mono is
// separate because VST3 gives it a speaker bit of its own. From 64 channels on, all bits are set
// directly, as shifting a 64-bit value by 64 is undefined. For 0 to 64 channels, std::popcount of
// the result gives the channel count back, which setBusArrangements relies on.
SpeakerArrangement IPlugVST3::ArrangementFor(int channels) {
  if (channels == 1) return kMono;
  if (channels == 2) return kStereo;
  return channels <= 0 ? kEmpty : (channels >= 64 ? ~0ull : (1ull << channels) - 1);
}

void IPlugVST3::CreateBusesAndParameters() {
  // The widest configuration comes first: stereo for "1-1 2-2".
  ChannelIOConfig widest;
  for (const ChannelIOConfig& io : ChannelIOConfigs()) {
    // With >= a later entry wins a tie. For "1-1 2-2" the sums are 2 and then 4, so 2-2 is kept.
    if (io.inputs + io.outputs >= widest.inputs + widest.outputs) widest = io;
  }
  mInputBus = AudioBus{widest.inputs, ArrangementFor(widest.inputs), true};
  mOutputBus = AudioBus{widest.outputs, ArrangementFor(widest.outputs), true};
  // Until this is set getBusCount reports no buses, and the calls that check against it refuse
  // every index.
  mBusesCreated = true;
  mHasBypassParam = !IsInstrument();
}

tresult IPlugVST3::getControllerClassId(TUID) { return kNotImplemented; }

tresult IPlugVST3::setIoMode(IoMode) { return kResultOk; }

// The answer is 0 or 1, and the other bus methods use it to validate a direction before taking
// index 0. A side without channels has no bus at all: a "0-2" configuration reports no input bus.
int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
  if (type != kAudio || !mBusesCreated) return 0;
  const AudioBus& bus = dir == kInput ? mInputBus : mOutputBus;
  // The line above treats any direction but kInput as output, so an unknown one has to be turned
  // down here.
  return (dir == kInput || dir == kOutput) && bus.channels > 0 ? 1 : 0;
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index != 0 || getBusCount(type, dir) == 0) return kInvalidArgument;
  const AudioBus& ours = dir == kInput ? mInputBus : mOutputBus;
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = ours.channels;
  CopyUtf16(bus.name, 128, dir == kInput ? "Input" : "Output");
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  if (type != kAudio || index != 0 || getBusCount(type, dir) == 0) return kInvalidArgument;
  (dir == kInput ? mInputBus : mOutputBus).active = state != 0;
  return kResultOk;
}

tresult IPlugVST3::setActive(TBool state) {
  mActive = state != 0;
  // process only notes issues, since it runs on the audio thread; calls such as this one report
  // what has gathered.
  mChecks.Report();
  return kResultOk;
}

// Accepts an arrangement only if bus counts and speakers both match one of the configurations. On
// refusal the current buses stay as they were, and getBusArrangement still describes them.
tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
  if (mActive) mChecks.Note(HostIssue::kArrangementWhileActive);
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
    return kResultFalse;
  }
  // One set bit is one speaker, so kStereo counts as 2 channels. Only the first bus on each side
  // is looked at; a longer list fails the bus count comparison below.
  const int ins = numIns > 0 ? std::popcount(inputs[0]) : 0;
  const int outs = numOuts > 0 ? std::popcount(outputs[0]) : 0;
  for (const ChannelIOConfig& io : ChannelIOConfigs()) {
    const int32 busesIn = io.inputs > 0 ? 1 : 0;
    const int32 busesOut = io.outputs > 0 ? 1 : 0;
    // The very arrangement the configuration means: a two-speaker surround pair is not stereo.
    if (numIns == busesIn && numOuts == busesOut && (busesIn == 0 || inputs[0] == ArrangementFor(io.inputs)) &&
        (busesOut == 0 || outputs[0] == ArrangementFor(io.outputs))) {
      mInputBus.channels = ins;
      mInputBus.arrangement = ArrangementFor(ins);
      mOutputBus.channels = outs;
      mOutputBus.arrangement = ArrangementFor(outs);
      mBusesCreated = true;
      return kResultTrue;
    }
  }
  return kResultFalse;
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) {
  if (index != 0 || getBusCount(kAudio, dir) == 0) return kInvalidArgument;
  arrangement = (dir == kInput ? mInputBus : mOutputBus).arrangement;
  return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// A negative latency would turn into a huge unsigned number, so it is raised to 0.
uint32 IPlugVST3::getLatencySamples() { return static_cast<uint32>(std::max(GetLatency(), 0)); }

uint32 IPlugVST3::getTailSamples() { return kNoTail; }

// Prepares everything ProcessChunks needs: scratch memory, stretch length and stride. A host
// maximum of 100000 is cut to 65536, and that is also the block size the plug-in is told; process
// splits longer blocks.
tresult IPlugVST3::setupProcessing(ProcessSetup& setup) {
  if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) return kResultFalse;
  if (mProcessing.load(std::memory_order_relaxed)) mChecks.Note(HostIssue::kSetupWhileProcessing);

  const int frames =
      setup.maxSamplesPerBlock > 0 ? std::min(setup.maxSamplesPerBlock, kMaxChunkFrames) : kFallbackChunkFrames;
  // Rounds up to whole cache lines so that every channel starts on one, not just the first: 1001
  // frames become (1001 + 7) / 8 * 8 = 1008 samples.
  const size_t stride = (static_cast<size_t>(frames) + kLineSamples - 1) / kLineSamples * kLineSamples;
  // One scratch channel per input and per output, plus a spare line for alignment. With 2 channels
  // and a stride of 1008 that is 1008 * 4 + 8 = 4040 samples.
  const size_t samples = stride * static_cast<size_t>(2 * std::max(MaxNChannels(), 1)) + kLineSamples;
  if (samples != mScratch.size()) {
    try {
      mScratch.assign(samples, 0.0);
    } catch (const std::bad_alloc&) {
      // Makes process pass audio through instead of using scratch memory that could not be
      // obtained.
      mPrepared = false;
      return kOutOfMemory;
    }
  }
  void* first = mScratch.data();
  size_t room = samples * sizeof(double);
  // The size asked for leaves out the spare line, so moving the start up to the next 64-byte
  // boundary always fits and std::align does not return null.
  mScratchChannels =
      static_cast<double*>(std::align(kLineBytes, (samples - kLineSamples) * sizeof(double), first, room));
  mScratchStride = stride;
  mChunkFrames = frames;
  // Stored as the host gave it; the plug-in decides what a usable rate is.
  SetSampleRate(setup.sampleRate);
  SetBlockSize(frames);
  mPrepared = true;
  mChecks.Report();
  // Comes last so that the plug-in resets with the new sample rate and block size already in
  // place.
  OnReset();
  return kResultOk;
}

tresult IPlugVST3::setProcessing(TBool state) {
  // May come on the audio thread: no allocation, no output here.
  mProcessing.store(state != 0, std::memory_order_relaxed);
  // Runs on stopping, not on starting, so the next start begins from a reset state.
  if (state == 0) OnReset();
  return kResultOk;
}

// Handles the bypass parameter and skips other ids. A queue's points are in time order, so the
// last one holds the value at the end of the block; it is applied to the whole block and its
// sample offset is not used.
void IPlugVST3::ApplyParameterChanges(IParameterChanges* changes) {
  if (changes == nullptr) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
    // Exactly 0.5 counts as not bypassed.
    if (queue->getParameterId() == kBypassParamId && mHasBypassParam) SetBypassed(value > 0.5);
  }
}

// Describes the first bus as untyped channel pointers plus a count. A count of 0 stands for a
// missing, inactive or empty bus, so callers need no null checks of their own.
IPlugVST3::BusChannels IPlugVST3::MainBus(const AudioBusBuffers* buses, int32 count, bool active) const {
  BusChannels bus;
  if (buses == nullptr || count <= 0 || !active || buses[0].numChannels <= 0) return bus;
  // The 32-bit and 64-bit pointer tables share a union, so this reads either one; the caller picks
  // the sample type later. Counting stops at the first null channel: with pointers {a, null, c}
  // the count is 1.
  bus.buffers = reinterpret_cast<void* const*>(buses[0].channelBuffers64);
  if (bus.buffers == nullptr) return bus;
  // Connected: the leading channels that have memory behind them.
  const int channels = std::min(buses[0].numChannels, MaxNChannels());
  while (bus.count < channels && bus.buffers[bus.count] != nullptr) ++bus.count;
  return bus;
}

template <class Sample>
void IPlugVST3::PassThrough(const BusChannels& in, const BusChannels& out, int frames) {
  // A negative count would become an enormous byte size below.
  if (frames <= 0) return;
  const size_t bytes = static_cast<size_t>(frames) * sizeof(Sample);
  for (int c = 0; c < out.count; ++c) {
    auto* dst = static_cast<Sample*>(out.buffers[c]);
    const auto* src = c < in.count ? static_cast<const Sample*>(in.buffers[c]) : nullptr;
    // Hosts may process in place, and then the samples are already where they belong.
    if (src == dst) continue;
    if (src != nullptr) {
      // memmove, because input and output buffers may partly overlap.
      std::memmove(dst, src, bytes);
    } else {
      // An output without a matching input gets silence: mono in and stereo out leaves the second
      // channel at zero. All-zero bytes are 0.0 in both sample formats.
      std::memset(dst, 0, bytes);
    }
  }
}

template <class Sample>
void IPlugVST3::ProcessChunks(const BusChannels& in, const BusChannels& out, int frames) {
  constexpr bool kWide = std::is_same_v<Sample, double>;
  const int channels = MaxNChannels();
  const size_t stride = mScratchStride;
  double* inScratch = mScratchChannels;
  // Inputs take the first half of the scratch memory and outputs the second, so output c starts at
  // stride * (channels + c).
  double* outScratch = mScratchChannels + stride * static_cast<size_t>(channels);
  SetChannelsConnected(in.count, out.count);
  // A callback that leaves the audio as it is measures the widened inputs in place,
  // and the host's 32-bit samples go on as they came: nothing is narrowed back.
  const bool passOn = !kWide && PassesAudioUnchanged();

  // Without an output channel the callback has nothing to pass on or measure: one call
  // suffices, however many frames the host announces.
  if (out.count == 0) frames = std::min(frames, mChunkFrames);

  int offset = 0;
  // The body runs at least once, so a block of 0 frames still reaches ProcessBlock with n = 0.
  do {
    // With stretches of 1024, a block of 2500 frames runs as 1024, 1024 and 452. setupProcessing
    // keeps mChunkFrames above zero, so the loop always advances.
    const int n = std::min(mChunkFrames, frames - offset);
    for (int c = 0; c < channels; ++c) {
      double* inTemp = inScratch + stride * static_cast<size_t>(c);
      double* outTemp = outScratch + stride * static_cast<size_t>(c);
      if (c < in.count) {
        const auto* src = static_cast<const Sample*>(in.buffers[c]) + offset;
        if constexpr (kWide) {
          // 64-bit input goes to the callback without a copy, so ProcessBlock must treat its
          // inputs as read-only even though the pointer type allows writing.
          mInputPointers[c] = const_cast<double*>(src);
        } else {
          Widen(mWidening, src, inTemp, n);
          mInputPointers[c] = inTemp;
        }
      } else {
        // Unconnected inputs read as silence, so the callback can use all MaxNChannels() pointers
        // without checking them.
        std::fill(inTemp, inTemp + n, 0.0);
        mInputPointers[c] = inTemp;
      }
      if constexpr (kWide) {
        // Outputs the host did not connect land in scratch memory and are dropped.
        mOutputPointers[c] = c < out.count ? static_cast<double*>(out.buffers[c]) + offset : outTemp;
      } else {
        // When passing on, input and output share one buffer, so a callback that leaves audio
        // unchanged has nothing to copy.
        mOutputPointers[c] = passOn && c < out.count ? mInputPointers[c] : outTemp;
      }
    }
    {
      // Only the callback runs with flush-to-zero: the 32/64-bit conversions around it must
      // keep subnormal samples, or the pass-through would not be bit-exact.
      const ScopedFlushDenormals floatMode;
      ProcessBlock(mInputPointers.data(), mOutputPointers.data(), n);
    }
    if constexpr (!kWide) {
      for (int c = 0; c < out.count && !passOn; ++c) {
        float* dst = static_cast<float*>(out.buffers[c]) + offset;
        const double* src = outScratch + stride * static_cast<size_t>(c);
        for (int i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
      }
    }
    offset += n;
  } while (offset < frames);
  // The host's own samples, with the library's copy: its wide stores cost less than copying
  // while widening.
  if (passOn) PassThrough<float>(in, out, frames);
}

tresult IPlugVST3::process(ProcessData& data) {
  // A loaded state first, so that a Bypass change the host sends in this block still wins.
  TakeLoadedBypass();
  ApplyParameterChanges(data.inputParameterChanges);

  const int32 sampleSize = data.symbolicSampleSize;
  if (sampleSize != kSample32 && sampleSize != kSample64) {
    mChecks.Note(HostIssue::kUnknownSampleSize);
    // The format has to be known before any buffer is touched, as it decides the size of each
    // sample. Parameter changes have been applied by then.
    return kResultFalse;
  }
  if (!mProcessing.load(std::memory_order_relaxed)) mChecks.Note(HostIssue::kProcessWhileNotProcessing);

  const int frames = std::max(data.numSamples, 0);
  const BusChannels in = MainBus(data.inputs, data.numInputs, true);
  // A deactivated output bus gives a count of 0, so nothing is written to its buffers.
  const BusChannels out = MainBus(data.outputs, data.numOutputs, mOutputBus.active);
  if (frames > 0 && (in.count == 0 || out.count == 0)) mChecks.Note(HostIssue::kMissingChannelBuffers);

  // Without setupProcessing there is nothing prepared to measure with: pass audio through.
  if (!mPrepared) {
    mChecks.Note(HostIssue::kProcessBeforeSetup);
    if (sampleSize == kSample32)
      PassThrough<float>(in, out, frames);
    else
      PassThrough<double>(in, out, frames);
    return kResultOk;
  }
  // Noted but not refused: ProcessChunks splits the block into stretches that fit the scratch
  // memory.
  if (frames > mChunkFrames) mChecks.Note(HostIssue::kBlockLargerThanSetup);

  // ProcessBlock is not called while bypassed; the host's samples are copied in their own format
  // without conversion.
  if (GetBypassed()) {
    if (sampleSize == kSample32)
      PassThrough<float>(in, out, frames);
    else
      PassThrough<double>(in, out, frames);
    return kResultOk;
  }
  if (sampleSize == kSample32)
    ProcessChunks<float>(in, out, frames);
  else
    ProcessChunks<double>(in, out, frames);
  return kResultOk;
}

}  // namespace kelvane
