/*
 * Declares how a host inspects and controls the processing half of a plug-in: it counts and
 * describes buses, switches them and the whole component on or off, and saves or restores state
 * through a stream. Buses are addressed by media type, direction and an index counted within that
 * pair. The structures and vtable order are shared with separately compiled code and must not
 * change.
 */
#pragma once

// The processing component: buses, routing, activation and the processor state.

#include "platform/vst3/Base.h"
#include "platform/vst3/Stream.h"

namespace kelvane::vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

// These aliases are all int32, so the compiler accepts swapped arguments: kEvent and kOutput are
// both 1.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
inline constexpr IoMode kOfflineProcessing = 2;

struct BusInfo {
  static constexpr uint32 kDefaultActive = 0x1;
  static constexpr uint32 kIsControlVoltage = 0x2;

  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;  // -1 = all channels
};

// The name takes 128 two-byte characters, 256 bytes, so it runs from 12 to 268 and no padding is
// needed.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);

// Slots 3 and 4 come from IPluginBase, so numbering starts at 5.
class IComponent : public IPluginBase {
 public:
  static constexpr Uid iid = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
  // As a parameter TUID decays to a pointer: the callee writes 16 bytes, and sizeof(classId) would
  // give the pointer's size.
  virtual tresult KELVANE_VST3_CALL getControllerClassId(TUID classId) = 0;                                       // 5
  virtual tresult KELVANE_VST3_CALL setIoMode(IoMode mode) = 0;                                                   // 6
  virtual int32 KELVANE_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;                              // 7
  virtual tresult KELVANE_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;  // 8
  virtual tresult KELVANE_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;                // 9
  virtual tresult KELVANE_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;  // 10
  virtual tresult KELVANE_VST3_CALL setActive(TBool state) = 0;                                                   // 11
  virtual tresult KELVANE_VST3_CALL setState(IBStream* state) = 0;                                                // 12
  virtual tresult KELVANE_VST3_CALL getState(IBStream* state) = 0;                                                // 13

 protected:
  ~IComponent() = default;
};

}  // namespace kelvane::vst3
