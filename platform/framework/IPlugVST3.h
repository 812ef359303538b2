#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/framework/FrameworkUtils.h"
#include "platform/framework/IPlugAPIBase.h"
#include "platform/framework/IPlugProcessor.h"
#include "platform/framework/SampleWidening.h"
#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Messages.h"
#include "platform/vst3/Units.h"

namespace kelvane {

// The host's standard bypass parameter, the only host-visible parameter of an effect.
inline constexpr vst3::ParamID kBypassParamId = 65536;

// The two faces of a single component that each declare IPluginBase's initialize and terminate.
// Hosts call them through both faces of the one object; these adapters tell the calls apart.
enum class PluginFace : int { kComponent = 1, kController = 2 };

template <class Interface, PluginFace kFace>
class PluginFaceOf : public Interface {
 public:
  vst3::tresult KELVANE_VST3_CALL initialize(vst3::FUnknown* context) final { return InitializeFace(kFace, context); }
  vst3::tresult KELVANE_VST3_CALL terminate() final { return TerminateFace(kFace); }

 protected:
  ~PluginFaceOf() = default;
  virtual vst3::tresult InitializeFace(PluginFace face, vst3::FUnknown* context) = 0;
  virtual vst3::tresult TerminateFace(PluginFace face) = 0;
};
using ComponentFace = PluginFaceOf<vst3::IComponent, PluginFace::kComponent>;
using ControllerFace = PluginFaceOf<vst3::IEditController, PluginFace::kController>;

// A single-component VST3 effect: one object is the processor and its own edit controller.
// Plug-ins derive from it and override ProcessBlock / OnReset (and their destructor).
class IPlugVST3 : public IPlugAPIBase,
                  public IPlugProcessor,
                  public ComponentFace,
                  public vst3::IAudioProcessor,
                  public ControllerFace,
                  public vst3::IEditController2,
                  public vst3::IUnitInfo,
                  public vst3::IConnectionPoint,
                  public vst3::IProcessContextRequirements,
                  public vst3::IMidiMapping,
                  public vst3::IInfoListener {
 public:
  explicit IPlugVST3(const PluginConfig& config);
  ~IPlugVST3() override;

  // Our own object behind one of its interface pointers, or null for a foreign object.
  // Valid only for objects created by this module's code.
  static IPlugVST3* FromUnknown(vst3::FUnknown* unknown);

  // The host-visible Bypass parameter's normalised value (main thread).
  double GetBypassParamValue() const { return mBypassParam; }
  const HostCallChecker& HostChecks() const { return mChecks; }

  // FUnknown
  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override;
  vst3::uint32 KELVANE_VST3_CALL addRef() override;
  vst3::uint32 KELVANE_VST3_CALL release() override;

  // IPluginBase through either face. The first initialize sets the object up; the other face's
  // then only counts, and the object is torn down when both faces that were initialised terminate.
  vst3::tresult InitializeFace(PluginFace face, vst3::FUnknown* context) override;
  vst3::tresult TerminateFace(PluginFace face) override;

  // IComponent
  vst3::tresult KELVANE_VST3_CALL getControllerClassId(vst3::TUID classId) override;
  vst3::tresult KELVANE_VST3_CALL setIoMode(vst3::IoMode mode) override;
  vst3::int32 KELVANE_VST3_CALL getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
  vst3::tresult KELVANE_VST3_CALL getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                             vst3::BusInfo& bus) override;
  vst3::tresult KELVANE_VST3_CALL getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
  vst3::tresult KELVANE_VST3_CALL activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                              vst3::TBool state) override;
  vst3::tresult KELVANE_VST3_CALL setActive(vst3::TBool state) override;
  vst3::tresult KELVANE_VST3_CALL setState(vst3::IBStream* state) override;
  vst3::tresult KELVANE_VST3_CALL getState(vst3::IBStream* state) override;

  // IAudioProcessor
  vst3::tresult KELVANE_VST3_CALL setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                                     vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
  vst3::tresult KELVANE_VST3_CALL getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                                    vst3::SpeakerArrangement& arrangement) override;
  vst3::tresult KELVANE_VST3_CALL canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
  vst3::uint32 KELVANE_VST3_CALL getLatencySamples() override;
  vst3::tresult KELVANE_VST3_CALL setupProcessing(vst3::ProcessSetup& setup) override;
  vst3::tresult KELVANE_VST3_CALL setProcessing(vst3::TBool state) override;
  vst3::tresult KELVANE_VST3_CALL process(vst3::ProcessData& data) override;
  vst3::uint32 KELVANE_VST3_CALL getTailSamples() override;

  // IEditController
  vst3::tresult KELVANE_VST3_CALL setComponentState(vst3::IBStream* state) override;
  vst3::tresult KELVANE_VST3_CALL setControllerState(vst3::IBStream* state) override;
  vst3::tresult KELVANE_VST3_CALL getControllerState(vst3::IBStream* state) override;
  vst3::int32 KELVANE_VST3_CALL getParameterCount() override;
  vst3::tresult KELVANE_VST3_CALL getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
  vst3::tresult KELVANE_VST3_CALL getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                        vst3::String128 string) override;
  vst3::tresult KELVANE_VST3_CALL getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                        vst3::ParamValue& valueNormalized) override;
  vst3::ParamValue KELVANE_VST3_CALL normalizedParamToPlain(vst3::ParamID id,
                                                            vst3::ParamValue valueNormalized) override;
  vst3::ParamValue KELVANE_VST3_CALL plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
  vst3::ParamValue KELVANE_VST3_CALL getParamNormalized(vst3::ParamID id) override;
  vst3::tresult KELVANE_VST3_CALL setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult KELVANE_VST3_CALL setComponentHandler(vst3::IComponentHandler* handler) override;
  vst3::IPlugView* KELVANE_VST3_CALL createView(vst3::FIDString name) override;

  // IEditController2
  vst3::tresult KELVANE_VST3_CALL setKnobMode(vst3::KnobMode mode) override;
  vst3::tresult KELVANE_VST3_CALL openHelp(vst3::TBool onlyCheck) override;
  vst3::tresult KELVANE_VST3_CALL openAboutBox(vst3::TBool onlyCheck) override;

  // IUnitInfo
  vst3::int32 KELVANE_VST3_CALL getUnitCount() override;
  vst3::tresult KELVANE_VST3_CALL getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
  vst3::int32 KELVANE_VST3_CALL getProgramListCount() override;
  vst3::tresult KELVANE_VST3_CALL getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
  vst3::tresult KELVANE_VST3_CALL getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                                 vst3::String128 name) override;
  vst3::tresult KELVANE_VST3_CALL getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                                 vst3::FIDString attributeId, vst3::String128 value) override;
  vst3::tresult KELVANE_VST3_CALL hasProgramPitchNames(vst3::ProgramListID listId, vst3::int32 programIndex) override;
  vst3::tresult KELVANE_VST3_CALL getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                                      vst3::int16 midiPitch, vst3::String128 name) override;
  vst3::UnitID KELVANE_VST3_CALL getSelectedUnit() override;
  vst3::tresult KELVANE_VST3_CALL selectUnit(vst3::UnitID unitId) override;
  vst3::tresult KELVANE_VST3_CALL getUnitByBus(vst3::int32 type, vst3::int32 dir, vst3::int32 busIndex,
                                               vst3::int32 channel, vst3::UnitID& unitId) override;
  vst3::tresult KELVANE_VST3_CALL setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                                     vst3::IBStream* data) override;

  // IConnectionPoint
  vst3::tresult KELVANE_VST3_CALL connect(vst3::IConnectionPoint* other) override;
  vst3::tresult KELVANE_VST3_CALL disconnect(vst3::IConnectionPoint* other) override;
  vst3::tresult KELVANE_VST3_CALL notify(vst3::IMessage* message) override;

  // IProcessContextRequirements
  vst3::uint32 KELVANE_VST3_CALL getProcessContextRequirements() override;

  // IMidiMapping
  vst3::tresult KELVANE_VST3_CALL getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                                              vst3::CtrlNumber midiControllerNumber,
                                                              vst3::ParamID& id) override;

  // IInfoListener
  vst3::tresult KELVANE_VST3_CALL setChannelContextInfos(vst3::IAttributeList* list) override;

 protected:
  // A plug-in's own interfaces beside VST3's: the pointer for `interfaceId`, or null for an id it
  // does not know. queryInterface adds the caller's reference.
  virtual void* OwnInterface(const vst3::TUID interfaceId);

 private:
  struct AudioBus {
    int channels = 0;
    vst3::SpeakerArrangement arrangement = vst3::kEmpty;
    bool active = true;
  };

  // The connected channels of the main bus of one direction for this block.
  struct BusChannels {
    int count = 0;                   // channels the host passed (capped at MaxNChannels)
    void* const* buffers = nullptr;  // float** or double** per the block's sample size
  };

  static vst3::SpeakerArrangement ArrangementFor(int channels);
  void CreateBusesAndParameters();
  void ApplyParameterChanges(vst3::IParameterChanges* changes);
  BusChannels MainBus(const vst3::AudioBusBuffers* buses, vst3::int32 count, bool outputBusActive) const;
  template <class Sample>
  void PassThrough(const BusChannels& in, const BusChannels& out, int frames);
  template <class Sample>
  void ProcessChunks(const BusChannels& in, const BusChannels& out, int frames);

  // A bypass flag loaded by setState, waiting for the audio path to take it at the start of its
  // next block; kNoLoadedBypass when none waits. The main thread never writes the audio path's own
  // bypass state, and hosts need not send the parameter after a load.
  static constexpr int8_t kNoLoadedBypass = -1;
  void TakeLoadedBypass();
  bool SavedBypass() const;

  std::atomic<vst3::uint32> mRefCount{1};
  HostCallChecker mChecks;
  vst3::FUnknown* mHostContext = nullptr;
  vst3::IComponentHandler* mComponentHandler = nullptr;
  int mInitializedFaces = 0;  // PluginFace bits
  bool mActive = false;
  std::atomic<bool> mProcessing{false};

  bool mHasBypassParam = false;
  double mBypassParam = 0.0;  // normalised value of the host-visible Bypass parameter
  std::atomic<int8_t> mLoadedBypass{kNoLoadedBypass};
  AudioBus mInputBus;
  AudioBus mOutputBus;
  bool mBusesCreated = false;

  // Processing buffers, sized by setupProcessing; process only points into them.
  bool mPrepared = false;
  int mChunkFrames = 0;
  size_t mScratchStride = 0;             // samples from one scratch channel to the next
  std::vector<double> mScratch;          // 2 * MaxNChannels channels, and room to align them
  double* mScratchChannels = nullptr;    // the first channel, aligned to a cache line
  std::vector<double*> mInputPointers;   // MaxNChannels entries
  std::vector<double*> mOutputPointers;  // MaxNChannels entries
  const Widening mWidening;              // the fastest form this processor runs
};

}  // namespace kelvane
