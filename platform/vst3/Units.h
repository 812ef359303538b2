/*
 * Declares the tree of units, the program lists attached to them, and the calls that keep host and
 * controller in step. The host walks units and lists by index, then uses the ids found in the
 * records to link a unit to its parent and its list. Program names are read by list id and program
 * index. IUnitHandler runs the other way, with the controller telling the host what changed.
 */
#pragma once

// Units and program lists.

#include "platform/vst3/Base.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Stream.h"

namespace kelvane::vst3 {

using ProgramListID = int32;
// Marks a unit that has no program list.
inline constexpr ProgramListID kNoProgramListId = -1;
// Passed as programIndex to notifyProgramListChange when the whole list changed, not one program.
inline constexpr int32 kAllProgramInvalid = -1;

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

// String128 takes 256 bytes, so 8 + 256 puts programListId at 264 and the record ends at 268.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

class IUnitInfo : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
  virtual int32 KELVANE_VST3_CALL getUnitCount() = 0;                                                              // 3
  // Takes a position from 0 to the count less one, not a UnitID; the id comes back in info.
  virtual tresult KELVANE_VST3_CALL getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;                              // 4
  virtual int32 KELVANE_VST3_CALL getProgramListCount() = 0;                                                       // 5
  virtual tresult KELVANE_VST3_CALL getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;                // 6
  virtual tresult KELVANE_VST3_CALL getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;  // 7
  virtual tresult KELVANE_VST3_CALL getProgramInfo(ProgramListID listId, int32 programIndex, FIDString attributeId,
                                                   String128 value) = 0;                                 // 8
  // The answer is a result code whose "true" is zero in the standard, so compare it with the
  // constant and never test it as a bool.
  virtual tresult KELVANE_VST3_CALL hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;  // 9
  virtual tresult KELVANE_VST3_CALL getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                        String128 name) = 0;  // 10
  virtual UnitID KELVANE_VST3_CALL getSelectedUnit() = 0;                     // 11
  virtual tresult KELVANE_VST3_CALL selectUnit(UnitID unitId) = 0;            // 12
  virtual tresult KELVANE_VST3_CALL getUnitByBus(int32 type, int32 dir, int32 busIndex, int32 channel,
                                                 UnitID& unitId) = 0;  // 13
  // The first argument is a list id when programIndex is 0 or more, and a unit id when
  // programIndex is negative.
  virtual tresult KELVANE_VST3_CALL setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                                       IBStream* data) = 0;  // 14

 protected:
  ~IUnitInfo() = default;
};

// Implemented by the host and called by the controller, typically found by querying the component
// handler.
class IUnitHandler : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
  virtual tresult KELVANE_VST3_CALL notifyUnitSelection(UnitID unitId) = 0;                                 // 3
  virtual tresult KELVANE_VST3_CALL notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;  // 4

 protected:
  ~IUnitHandler() = default;
};

}  // namespace kelvane::vst3
