// The controller side of IPlugVST3: the Bypass parameter, saved state, units,
// and the small interfaces a single-component effect answers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/framework/IPlugVST3.h"
#include "platform/framework/PlugView.h"

namespace kelvane {

using namespace vst3;

namespace {
constexpr int32 kStateReadChunk = 128;
// A stream that never reports its end must not hold the host's thread forever.
constexpr int32 kMaxStateReads = 1 << 16;

double ClampNormalized(double value) { return value >= 0.0 ? std::min(value, 1.0) : 0.0; }  // NaN gives 0
}  // namespace

// The component state: the parameter block (none of the plug-in's own), then the
// bypass flag as a little-endian int32. No header, no version.
tresult IPlugVST3::getState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  state->write(nullptr, 0, nullptr);  // the empty parameter block

  uint8 flag[4] = {static_cast<uint8>(SavedBypass() ? 1 : 0), 0, 0, 0};
  int32 written = 0;
  if (state->write(flag, 4, &written) != kResultOk || written != 4) return kResultFalse;
  return kResultOk;
}

tresult IPlugVST3::setState(IBStream* state) {
  if (state == nullptr) return kInvalidArgument;
  // The state may not start at the stream's beginning; count offsets from where it does.
  int64 start = 0;
  if (state->tell(&start) != kResultOk || start < 0) start = 0;

  // Read the parameter block's area as the saved layout has it.
  uint8 chunk[kStateReadChunk];
  for (int32 reads = 0; reads < kMaxStateReads; ++reads) {
    int32 got = 0;
    if (state->read(chunk, kStateReadChunk, &got) != kResultOk || got <= 0) break;
  }
  const int64 paramBlockBytes = 8 * static_cast<int64>(NParams());
  state->seek(start + paramBlockBytes, IBStream::kIBSeekSet, nullptr);

  uint8 flag[4] = {0, 0, 0, 0};
  int32 got = 0;
  if (state->read(flag, 4, &got) != kResultOk || got != 4) return kResultFalse;
  const int32 saved = static_cast<int32>(static_cast<uint32>(flag[0]) | (static_cast<uint32>(flag[1]) << 8) |
                                         (static_cast<uint32>(flag[2]) << 16) | (static_cast<uint32>(flag[3]) << 24));
  // Both the host-visible parameter and the audio path follow the loaded flag; the audio path
  // takes it at the start of its next block, since hosts need not send Bypass after a load.
  if (mHasBypassParam) {
    mBypassParam = saved > 0 ? 1.0 : 0.0;
    mLoadedBypass.store(saved > 0 ? 1 : 0, std::memory_order_release);
  }
  return kResultOk;
}

// What a save records: a loaded flag the audio path has not taken yet, else the audio path's own.
bool IPlugVST3::SavedBypass() const {
  const int8_t loaded = mLoadedBypass.load(std::memory_order_acquire);
  return loaded != kNoLoadedBypass ? loaded != 0 : GetBypassed();
}

// Audio thread, first thing in a block: the flag is stored before it stops waiting, so a save in
// between sees one or the other, never neither. A newer load that arrives meanwhile keeps waiting.
void IPlugVST3::TakeLoadedBypass() {
  int8_t loaded = mLoadedBypass.load(std::memory_order_acquire);
  if (loaded == kNoLoadedBypass) return;
  SetBypassed(loaded != 0);
  mLoadedBypass.compare_exchange_strong(loaded, kNoLoadedBypass, std::memory_order_acq_rel);
}

// The controller keeps nothing of its own.
tresult IPlugVST3::setComponentState(IBStream*) { return kResultOk; }
tresult IPlugVST3::setControllerState(IBStream*) { return kResultOk; }
tresult IPlugVST3::getControllerState(IBStream*) { return kResultOk; }

int32 IPlugVST3::getParameterCount() { return mHasBypassParam ? 1 : 0; }

tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  if (paramIndex != 0 || !mHasBypassParam) return kInvalidArgument;
  info.id = kBypassParamId;
  CopyUtf16(info.title, 128, "Bypass");
  CopyUtf16(info.shortTitle, 128, "Bypass");
  CopyUtf16(info.units, 128, "");
  info.stepCount = 1;
  info.defaultNormalizedValue = 0.0;
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
  return kResultOk;
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  if (id != kBypassParamId || !mHasBypassParam || string == nullptr) return kResultFalse;
  CopyUtf16(string, 128, normalizedParamToPlain(id, valueNormalized) >= 1.0 ? "on" : "off");
  return kResultOk;
}

tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
  if (id != kBypassParamId || !mHasBypassParam || string == nullptr) return kResultFalse;
  if (Utf16Equals(string, "off")) {
    valueNormalized = 0.0;
  } else if (Utf16Equals(string, "on")) {
    valueNormalized = 1.0;
  } else {
    return kResultFalse;
  }
  return kResultOk;
}

// The list's plain value is its index: 0 "off", 1 "on".
ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  if (id != kBypassParamId) return valueNormalized;
  return ClampNormalized(valueNormalized) >= 0.5 ? 1.0 : 0.0;
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  if (id != kBypassParamId) return plainValue;
  return ClampNormalized(plainValue);
}

ParamValue IPlugVST3::getParamNormalized(ParamID id) {
  return id == kBypassParamId && mHasBypassParam ? mBypassParam : 0.0;
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
  if (id != kBypassParamId || !mHasBypassParam) return kResultFalse;
  mBypassParam = ClampNormalized(value);
  return kResultOk;
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) {
  if (handler == mComponentHandler) return kResultTrue;
  if (handler != nullptr) handler->addRef();
  if (mComponentHandler != nullptr) mComponentHandler->release();
  mComponentHandler = handler;
  return kResultTrue;
}

IPlugView* IPlugVST3::createView(FIDString name) {
  if (!HasEditor() || name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
  return new PlugView(*this, static_cast<IComponent*>(this), &mChecks);
}

tresult IPlugVST3::setKnobMode(KnobMode mode) {
  return mode >= kCircularMode && mode <= kLinearMode ? kResultTrue : kResultFalse;
}
tresult IPlugVST3::openHelp(TBool) { return kResultFalse; }
tresult IPlugVST3::openAboutBox(TBool) { return kResultFalse; }

// One root unit and no program lists.
int32 IPlugVST3::getUnitCount() { return 1; }

tresult IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
  if (unitIndex != 0) return kResultFalse;
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  CopyUtf16(info.name, 128, "Root");
  info.programListId = kNoProgramListId;
  return kResultTrue;
}

int32 IPlugVST3::getProgramListCount() { return 0; }
tresult IPlugVST3::getProgramListInfo(int32, ProgramListInfo&) { return kResultFalse; }
tresult IPlugVST3::getProgramName(ProgramListID, int32, String128) { return kResultFalse; }
tresult IPlugVST3::getProgramInfo(ProgramListID, int32, FIDString, String128) { return kResultFalse; }
tresult IPlugVST3::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128) { return kResultFalse; }
UnitID IPlugVST3::getSelectedUnit() { return kRootUnitId; }
tresult IPlugVST3::selectUnit(UnitID unitId) { return unitId == kRootUnitId ? kResultTrue : kResultFalse; }

tresult IPlugVST3::getUnitByBus(int32 type, int32, int32 busIndex, int32, UnitID& unitId) {
  if (type != kAudio || busIndex != 0) return kResultFalse;
  unitId = kRootUnitId;
  return kResultTrue;
}

tresult IPlugVST3::setUnitProgramData(int32, int32, IBStream*) { return kResultFalse; }

// Processor and controller are one object: there is nothing to connect to.
tresult IPlugVST3::connect(IConnectionPoint* other) { return other != nullptr ? kResultOk : kInvalidArgument; }
tresult IPlugVST3::disconnect(IConnectionPoint* other) { return other != nullptr ? kResultOk : kInvalidArgument; }
tresult IPlugVST3::notify(IMessage* message) { return message != nullptr ? kResultOk : kInvalidArgument; }

uint32 IPlugVST3::getProcessContextRequirements() { return 0; }

tresult IPlugVST3::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) { return kResultFalse; }

tresult IPlugVST3::setChannelContextInfos(IAttributeList*) { return kResultTrue; }

}  // namespace kelvane
