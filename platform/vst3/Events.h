/*
 * Lays out how parameter changes and events reach the processor, as pure interfaces and one plain
 * record whose binary shape both sides must share. An IParameterChanges gives out one
 * IParamValueQueue per index, and a queue gives its points as pairs of sample offset and value. An
 * IEventList copies an event into an Event the caller supplies. The numbers after the methods are
 * vtable slots, counted on from the three of FUnknown, so methods can't be reordered or inserted.
 */
#pragma once

// Parameter changes and events passed in ProcessData.

#include "platform/vst3/Base.h"

namespace kelvane::vst3 {

using ParamID = uint32;
using ParamValue = double;
// The highest uint32 value stands for "no parameter", so a real parameter must not use it as its
// id.
inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

class IParamValueQueue : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID KELVANE_VST3_CALL getParameterId() = 0;                                               // 3
  virtual int32 KELVANE_VST3_CALL getPointCount() = 0;                                                  // 4
  virtual tresult KELVANE_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;  // 5
  virtual tresult KELVANE_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;   // 6

 protected:
  // Protected and non-virtual, so deleting through the interface doesn't compile and no destructor
  // entry shifts the slots. Lifetime goes through the reference count.
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  virtual int32 KELVANE_VST3_CALL getParameterCount() = 0;                                            // 3
  virtual IParamValueQueue* KELVANE_VST3_CALL getParameterData(int32 index) = 0;                      // 4, borrowed
  // Here index is an output: it receives the position of the queue in the list.
  virtual IParamValueQueue* KELVANE_VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;  // 5, borrowed

 protected:
  ~IParameterChanges() = default;
};

struct Event {
  // A bit for flags, while the constants below are values for type: 1 means live in one field and
  // note-off in the other.
  static constexpr uint16 kIsLive = 1;
  static constexpr uint16 kNoteOnEvent = 0;
  static constexpr uint16 kNoteOffEvent = 1;
  static constexpr uint16 kDataEvent = 2;
  static constexpr uint16 kPolyPressureEvent = 3;
  static constexpr uint16 kNoteExpressionValueEvent = 4;
  static constexpr uint16 kNoteExpressionTextEvent = 5;
  static constexpr uint16 kChordEvent = 6;
  static constexpr uint16 kScaleEvent = 7;
  static constexpr uint16 kLegacyMIDICCOutEvent = 65535;

  int32 busIndex;
  int32 sampleOffset;
  double ppqPosition;
  uint16 flags;
  uint16 type;
  // The type's payload (note on/off, data, ...); this module reads none of them.
  alignas(8) uint8 payload[24];
};

// The fields before the payload end at byte 20; alignas(8) moves it to 24, and 24 + 24 gives 48.
static_assert(sizeof(Event) == 48 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, payload) == 24);

class IEventList : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
  virtual int32 KELVANE_VST3_CALL getEventCount() = 0;                    // 3
  virtual tresult KELVANE_VST3_CALL getEvent(int32 index, Event& e) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL addEvent(Event& e) = 0;               // 5

 protected:
  ~IEventList() = default;
};

}  // namespace kelvane::vst3
