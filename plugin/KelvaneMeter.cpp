#include "plugin/KelvaneMeter.h"

#include <cstring>

#include "editor/EditorLayout.h"
#include "platform/framework/FrameworkUtils.h"
#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeterIdentity.h"

namespace kelvane {

namespace {
constexpr double kInitialSampleRate = 48000.0;

// Copies one channel; buffers that are one and the same stay as they are.
void CopyChannel(const double* in, double* out, int frames) {
  if (in == out) return;
  const size_t bytes = static_cast<size_t>(frames) * sizeof(double);
  const bool apart = in + frames <= out || out + frames <= in;
  if (apart) {
    std::memcpy(out, in, bytes);
  } else {
    std::memmove(out, in, bytes);
  }
}
}  // namespace

PluginConfig KelvaneMeterConfig() {
  PluginConfig config;
  config.paramCount = 0;
  config.presetCount = 1;
  config.channelIO = "1-1 2-2";
  config.pluginName = identity::kPluginName;
  config.productName = identity::kPluginName;
  config.makerName = identity::kMakerName;
  config.vendorVersion = identity::kVendorVersion;
  config.uniqueId = identity::kUniqueId;
  config.manufacturerId = identity::kManufacturerId;
  config.latency = 0;
  config.midiIn = false;
  config.midiOut = false;
  config.mpe = false;
  config.stateChunks = false;
  config.pluginKind = 0;
  config.hasEditor = true;
  config.editorWidth = kEditorWidth;
  config.editorHeight = kEditorHeight;
  config.minWidth = kEditorMinWidth;
  config.maxWidth = kEditorMaxWidth;
  config.minHeight = kEditorMinHeight;
  config.maxHeight = kEditorMaxHeight;
  config.hostResize = false;
  config.bundleId = "";
  config.appGroupId = "";
  return config;
}

KelvaneMeter::KelvaneMeter() : IPlugVST3(KelvaneMeterConfig()) {
  // The block callback leaves the audio as it came, so the framework passes 32-bit host samples
  // on itself instead of narrowing the callback's output back.
  SetPassesAudioUnchanged(true);
  // An editor opened before any audio shows the reset readings.
  engine.Prepare(kInitialSampleRate);
  PublishReadings();
  // The editor: the framework calls the graphics factory when the host opens the view, then the
  // layout, which hands the editor the model. The window class is registered with the instance
  // handle that module initialisation published.
  mMakeGraphicsFunc = [this] { return MakeEditorGraphics(*this, identity::kWindowClass, ModuleHandle()); };
  mLayoutFunc = [this](IGraphics* graphics) { LayoutEditor(*graphics, model); };
}

KelvaneMeter::~KelvaneMeter() = default;

KelvaneMeter* KelvaneMeter::FromUnknown(vst3::FUnknown* unknown) {
  return dynamic_cast<KelvaneMeter*>(IPlugVST3::FromUnknown(unknown));
}

void* KelvaneMeter::OwnInterface(const vst3::TUID interfaceId) {
  return SameUid(interfaceId, IMeterAccess::iid) ? static_cast<IMeterAccess*>(&mAccess) : nullptr;
}

vst3::tresult KelvaneMeter::Access::queryInterface(const vst3::TUID interfaceId, void** obj) {
  return mMeter.queryInterface(interfaceId, obj);
}
vst3::uint32 KelvaneMeter::Access::addRef() { return mMeter.addRef(); }
vst3::uint32 KelvaneMeter::Access::release() { return mMeter.release(); }
MeterModel* KelvaneMeter::Access::Model() { return &mMeter.model; }
IEditorDelegate* KelvaneMeter::Access::Editor() { return &mMeter; }

void KelvaneMeter::PublishReadings() { model.publishedReadings.Store(engine.readings); }

void KelvaneMeter::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  // Several requests between two blocks make one reset.
  // The exchange only when a request is there: a read costs less than a locked exchange.
  if (model.resetRequested.load(std::memory_order_relaxed) != 0 && model.resetRequested.exchange(0) != 0) {
    engine.Reset();
  }

  const int channels = NOutChansConnected();
  if (nFrames > 0) {
    for (int c = 0; c < channels; ++c) CopyChannel(inputs[c], outputs[c], nFrames);
  }
  // Only the first two channels are measured; a mono insert feeds channel 0 as both. The
  // framework runs this callback with denormals flushed.
  if (channels > 0 && nFrames > 0) {
    engine.ProcessFlushed(inputs[0], channels >= 2 ? inputs[1] : inputs[0], nFrames, channels >= 2);
  }
  PublishReadings();
}

void KelvaneMeter::OnReset() {
  // A pending reset request is left for the next block.
  engine.Prepare(GetSampleRate());
  PublishReadings();
}

}  // namespace kelvane
