/*
 * Declares the binary contract for audio processing between a VST3 host and a processor: plain
 * structures handed over by reference and abstract interfaces called through their vtables. A
 * ProcessSetup goes to setupProcessing before processing starts; each process call then gets one
 * ProcessData, whose pointers lead to the bus buffers, parameter changes, events and timing. Both
 * sides are compiled separately, so field order, field sizes and the order of virtual methods must
 * stay as they are.
 */
#pragma once

// The audio processor: speaker arrangements, process setup, process data and context.

#include "platform/vst3/Base.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/Events.h"

namespace kelvane::vst3 {

using SpeakerArrangement = uint64;
using Speaker = uint64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;

// An arrangement is a bit set with one bit per speaker, so its channel count is the number of set
// bits: kStereo is 0x3, two channels. Mono has its own bit, 19, and is not the left speaker alone.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerM = 1ull << 19;
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

// ProcessData::symbolicSampleSize decides which union member may be read: channelBuffers32 for
// kSample32, channelBuffers64 for kSample64. Bit n of silenceFlags belongs to channel n.
struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

// The low bits of state describe the transport, while those from 0x100 up say which fields hold
// usable values, so test the bit before reading the field. A state of 0x602 means playing, with
// projectTimeMusic and tempo valid. kCycleActive and kCycleValid are independent: the second
// covers cycleStartMusic and cycleEndMusic.
struct ProcessContext {
  static constexpr uint32 kPlaying = 0x2;
  static constexpr uint32 kCycleActive = 0x4;
  static constexpr uint32 kRecording = 0x8;
  static constexpr uint32 kSystemTimeValid = 0x100;
  static constexpr uint32 kProjectTimeMusicValid = 0x200;
  static constexpr uint32 kTempoValid = 0x400;
  static constexpr uint32 kBarPositionValid = 0x800;
  static constexpr uint32 kCycleValid = 0x1000;
  static constexpr uint32 kTimeSigValid = 0x2000;
  static constexpr uint32 kSmpteValid = 0x4000;
  static constexpr uint32 kClockValid = 0x8000;
  static constexpr uint32 kContTimeValid = 0x20000;
  static constexpr uint32 kChordValid = 0x40000;

  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// A forward declaration is enough because ProcessData only holds pointers to it.
class IParameterChanges;

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// Five int32 fields take 20 bytes, 4 bytes of padding align the first pointer at 24, and seven
// 8-byte pointers end at 80. A build with 4-byte pointers therefore stops here.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);

// The trailing numbers are vtable slots; FUnknown fills 0 to 2, so new or reordered methods would
// make callers reach the wrong function. The protected destructor prevents deletion through an
// interface pointer, leaving lifetime to addRef and release, and it is not virtual because that
// would add vtable entries.
class IAudioProcessor : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  virtual tresult KELVANE_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                       SpeakerArrangement* outputs, int32 numOuts) = 0;  // 3
  virtual tresult KELVANE_VST3_CALL getBusArrangement(BusDirection dir, int32 index,
                                                      SpeakerArrangement& arrangement) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;      // 5
  virtual uint32 KELVANE_VST3_CALL getLatencySamples() = 0;                                  // 6
  virtual tresult KELVANE_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;                // 7
  virtual tresult KELVANE_VST3_CALL setProcessing(TBool state) = 0;                          // 8
  virtual tresult KELVANE_VST3_CALL process(ProcessData& data) = 0;                          // 9
  virtual uint32 KELVANE_VST3_CALL getTailSamples() = 0;                                     // 10

 protected:
  ~IAudioProcessor() = default;
};

// A separate interface reached through queryInterface, hence its slots start at 3 again. The
// returned mask has its own VST3 bit numbering and must not be built from the ProcessContext state
// bits.
class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
  virtual uint32 KELVANE_VST3_CALL getProcessContextRequirements() = 0;  // 3

 protected:
  ~IProcessContextRequirements() = default;
};

class IAudioPresentationLatency : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
  virtual tresult KELVANE_VST3_CALL setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                                       uint32 latencyInSamples) = 0;  // 3

 protected:
  ~IAudioPresentationLatency() = default;
};

}  // namespace kelvane::vst3
