/*
 * Declares the contract between a host and the half of a plug-in that owns its parameters. The
 * host calls the controller to list, convert and set parameters, and hands it a component handler;
 * the controller uses that handler to report user edits and changes that need a restart. Parameter
 * values cross the boundary in normalized form, 0 to 1, except where a method converts to or from
 * plain values. The optional features are separate interfaces, each with its own id.
 */
#pragma once

// The edit controller: parameters, controller state, the component handler, MIDI mapping.

#include "platform/vst3/Base.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/Stream.h"

namespace kelvane::vst3 {

class IPlugView;

using UnitID = int32;
using KnobMode = int32;
using CtrlNumber = int16;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr KnobMode kCircularMode = 0;
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// stepCount is the number of steps, not of values: 0 means continuous, 1 a switch, and 3 gives
// four values at 0, 1/3, 2/3 and 1. Flags combine by OR, so an automatable list is 0x9.
struct ParameterInfo {
  static constexpr int32 kNoFlags = 0;
  static constexpr int32 kCanAutomate = 0x1;
  static constexpr int32 kIsReadOnly = 0x2;
  static constexpr int32 kIsWrapAround = 0x4;
  static constexpr int32 kIsList = 0x8;
  static constexpr int32 kIsHidden = 0x10;
  static constexpr int32 kIsProgramChange = 0x8000;
  static constexpr int32 kIsBypass = 0x10000;

  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

// Three 256-byte strings after the 4-byte id end at 772, and stepCount brings the offset to 776, a
// multiple of 8, so the default value needs no padding. A field inserted earlier would shift
// everything behind it.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// Single bits for restartComponent, which takes several in one call: changed latency together with
// changed titles is 0x8 | 0x10 = 0x18.
inline constexpr int32 kReloadComponent = 0x1;
inline constexpr int32 kIoChanged = 0x2;
inline constexpr int32 kParamValuesChanged = 0x4;
inline constexpr int32 kLatencyChanged = 0x8;
inline constexpr int32 kParamTitlesChanged = 0x10;
inline constexpr int32 kMidiCCAssignmentChanged = 0x20;
inline constexpr int32 kNoteExpressionChanged = 0x40;
inline constexpr int32 kIoTitlesChanged = 0x80;
inline constexpr int32 kPrefetchableSupportChanged = 0x100;
inline constexpr int32 kRoutingInfoChanged = 0x200;
inline constexpr int32 kKeyswitchChanged = 0x400;
inline constexpr int32 kParamIDMappingChanged = 0x800;

// Implemented by the host and called by the controller. One gesture is a beginEdit, any number of
// performEdit calls and an endEdit for the same id, which lets the host record the changes as one
// edit.
class IComponentHandler : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
  virtual tresult KELVANE_VST3_CALL beginEdit(ParamID id) = 0;                                // 3
  virtual tresult KELVANE_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL endEdit(ParamID id) = 0;                                  // 5
  virtual tresult KELVANE_VST3_CALL restartComponent(int32 flags) = 0;                        // 6

 protected:
  ~IComponentHandler() = default;
};

// Not derived from IComponentHandler, so it must be obtained with queryInterface. Slot 3 is
// setDirty here but beginEdit there; casting one pointer to the other would call the wrong method.
class IComponentHandler2 : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
  virtual tresult KELVANE_VST3_CALL setDirty(TBool state) = 0;              // 3
  virtual tresult KELVANE_VST3_CALL requestOpenEditor(FIDString name) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL startGroupEdit() = 0;                   // 5
  virtual tresult KELVANE_VST3_CALL finishGroupEdit() = 0;                  // 6

 protected:
  ~IComponentHandler2() = default;
};

// type and dir take the MediaType and BusDirection values from Component.h; both are aliases of
// int32, so the plain type gives the same signature.
class IComponentHandlerBusActivation : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x067D02C1, 0x5B4E274D, 0xA92D90FD, 0x6EAF7240);
  virtual tresult KELVANE_VST3_CALL requestBusActivation(int32 type, int32 dir, int32 index, TBool state) = 0;  // 3

 protected:
  ~IComponentHandlerBusActivation() = default;
};

// Slots 6 and 7 carry the controller's own state. They are named apart from
// IComponent's setState / getState so that one object can implement both pairs.
class IEditController : public IPluginBase {
 public:
  static constexpr Uid iid = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
  // Receives the state of the processing component, not the controller's own, so that the
  // controller's parameters can be brought in line with the processor.
  virtual tresult KELVANE_VST3_CALL setComponentState(IBStream* state) = 0;                       // 5
  virtual tresult KELVANE_VST3_CALL setControllerState(IBStream* state) = 0;                      // 6
  virtual tresult KELVANE_VST3_CALL getControllerState(IBStream* state) = 0;                      // 7
  virtual int32 KELVANE_VST3_CALL getParameterCount() = 0;                                        // 8
  virtual tresult KELVANE_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;  // 9
  // The array parameter decays to a pointer, so the bound of 128 is not checked: the callee must
  // keep its text and the terminator within 128 UTF-16 units.
  virtual tresult KELVANE_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                          String128 string) = 0;  // 10
  virtual tresult KELVANE_VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                          ParamValue& valueNormalized) = 0;                 // 11
  // The conversions and getParamNormalized return the value directly, leaving no result code to
  // report an unknown id.
  virtual ParamValue KELVANE_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;  // 12
  virtual ParamValue KELVANE_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;       // 13
  virtual ParamValue KELVANE_VST3_CALL getParamNormalized(ParamID id) = 0;                                  // 14
  virtual tresult KELVANE_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;                   // 15
  virtual tresult KELVANE_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;                    // 16
  virtual IPlugView* KELVANE_VST3_CALL createView(FIDString name) = 0;                                      // 17

 protected:
  ~IEditController() = default;
};

// A nonzero onlyCheck asks whether the help or about box exists without opening it.
class IEditController2 : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
  virtual tresult KELVANE_VST3_CALL setKnobMode(KnobMode mode) = 0;     // 3
  virtual tresult KELVANE_VST3_CALL openHelp(TBool onlyCheck) = 0;      // 4
  virtual tresult KELVANE_VST3_CALL openAboutBox(TBool onlyCheck) = 0;  // 5

 protected:
  ~IEditController2() = default;
};

// Runs in the opposite direction to IComponentHandler: here the host tells the controller that an
// edit begins or ends.
class IEditControllerHostEditing : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
  virtual tresult KELVANE_VST3_CALL beginEditFromHost(ParamID paramID) = 0;  // 3
  virtual tresult KELVANE_VST3_CALL endEditFromHost(ParamID paramID) = 0;    // 4

 protected:
  ~IEditControllerHostEditing() = default;
};

// The result code says whether a parameter is assigned; id is meaningful only on success.
// CtrlNumber is wider than a MIDI data byte because VST3 numbers channel pressure 128 and pitch
// bend 129, after controllers 0 to 127.
class IMidiMapping : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
  virtual tresult KELVANE_VST3_CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                CtrlNumber midiControllerNumber, ParamID& id) = 0;  // 3

 protected:
  ~IMidiMapping() = default;
};

}  // namespace kelvane::vst3
