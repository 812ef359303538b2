/*
 * Runs the plug-in inside the tool's process, through the factory and VST3 interfaces that a host
 * uses. Start creates one instance and takes it step by step to the processing state; Process then
 * passes one block at a time and compares output with input. Readings, the Float setting and the
 * editor's pictures bypass VST3 and use the meter's own model and editor. All state lives in Impl,
 * whose flags record the stages reached, so Stop can undo a complete or a half-finished Start.
 * Reading, setting and drawing use the pointers untested and need a Start that succeeded.
 */
#include "tools/kelvane-meter/PluginHost.h"

#include <cstring>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/Messages.h"
#include "editor/EditorSession.h"
#include "platform/framework/PluginFactory.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "plugin/MeterAccess.h"

namespace kelvane::meter_tool {

namespace {

using namespace kelvane::vst3;

// Gives the bytes as the character type the factory takes. Nothing is copied, so the result lasts
// only as long as `uid`.
const char* Id(const Uid& uid) { return reinterpret_cast<const char*>(uid.data()); }

std::string Code(tresult result) { return "result " + std::to_string(result); }

// The host context handed to initialize: a name and nothing else.
class HostApplication final : public IHostApplication {
 public:
  tresult KELVANE_VST3_CALL queryInterface(const TUID interfaceId, void** obj) override {
    // Interface ids are 16 raw bytes, not text, hence memcmp. Both ids lead to this same object.
    if (std::memcmp(interfaceId, FUnknown::iid.data(), 16) == 0 ||
        std::memcmp(interfaceId, IHostApplication::iid.data(), 16) == 0) {
      *obj = static_cast<IHostApplication*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // Lives as long as the tool's host object; the plug-in's references do not own it.
  uint32 KELVANE_VST3_CALL addRef() override { return 1; }
  uint32 KELVANE_VST3_CALL release() override { return 1; }
  // sizeof counts the closing zero, so 14 units are written and the name is terminated. Plain
  // ASCII widens to UTF-16 unchanged.
  tresult KELVANE_VST3_CALL getName(String128 name) override {
    const char text[] = "kelvane-meter";
    for (size_t i = 0; i < sizeof(text); ++i) name[i] = static_cast<char16>(text[i]);
    return kResultOk;
  }
  // Offers no host-made objects; the cleared pointer keeps a caller from using an old value.
  tresult KELVANE_VST3_CALL createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }
  virtual ~HostApplication() = default;
};

}  // namespace

// The host context is a member, so it exists before initialize and until after terminate:
// PluginHost's destructor calls Stop before Impl goes.
struct PluginHost::Impl {
  HostApplication hostApplication;
  // Stop releases this pointer and the next three if they are set. `model` is only borrowed from
  // the instance and is just cleared.
  IPluginFactory* factory = nullptr;
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IMeterAccess* access = nullptr;  // the meter's own interface: its model and its editor side
  MeterModel* model = nullptr;     // what its editor reads: the readings and the Float setting
  Setup setup;
  // Each flag is set right after its call has succeeded, so Stop undoes only what was really
  // reached.
  bool initialized = false;
  bool active = false;
  bool processing = false;
  // Frames processed so far; the position handed to the plug-in with the next block.
  int64 projectTime = 0;
  // Start fills only the pair for the chosen sample size; the other stays empty.
  std::vector<float> in32[2], out32[2];
  std::vector<double> in64[2], out64[2];

  // Takes Start's steps back in reverse, as VST3 requires: processing off, inactive, terminate,
  // and only then the references, the factory's last. Everything is cleared on the way, so a
  // second call does nothing.
  void Stop() {
    if (processing) processor->setProcessing(0);
    if (active) component->setActive(0);
    if (initialized) component->terminate();
    processing = active = initialized = false;
    if (access) access->release();
    if (processor) processor->release();
    if (component) component->release();
    if (factory) factory->release();
    processor = nullptr;
    component = nullptr;
    factory = nullptr;
    access = nullptr;
    model = nullptr;
  }
};

PluginHost::PluginHost() : impl_(std::make_unique<Impl>()) {}

// Needed even after a failed Start, which leaves its partial state for Stop to undo.
PluginHost::~PluginHost() { impl_->Stop(); }

// Overwrites the pointers without releasing them, so it expects a new host or one that has been
// stopped. On failure `error` names the step that refused.
bool PluginHost::Start(const Setup& setup, std::string& error) {
  Impl& p = *impl_;
  p.setup = setup;
  p.factory = GetModuleFactory();  // what the module's exported GetPluginFactory returns
  if (!p.factory) return error = "the module has no factory", false;

  // The one effect class, as a host finds it.
  PClassInfo info{};
  // Ends at the first match, before another getClassInfo could overwrite `info`, whose cid is used
  // below.
  bool found = false;
  for (int32 i = 0; i < p.factory->countClasses() && !found; ++i)
    found = p.factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0;
  if (!found) return error = "the factory lists no audio effect class", false;

  // Starts as null and is tested along with the result, so a call that reports success without an
  // object still counts as failed.
  void* object = nullptr;
  if (p.factory->createInstance(reinterpret_cast<const char*>(info.cid), Id(IComponent::iid), &object) != kResultOk ||
      !object)
    return error = "createInstance failed", false;
  p.component = static_cast<IComponent*>(object);
  if (tresult r = p.component->initialize(&p.hostApplication); r != kResultOk)
    return error = "initialize failed (" + Code(r) + ")", false;
  // Set only now: a component whose initialize failed must not get a terminate.
  p.initialized = true;
  // Still holds the component here; without the reset the null test after queryInterface could
  // pass on that old pointer.
  object = nullptr;
  if (p.component->queryInterface(IAudioProcessor::iid.data(), &object) != kResultOk || !object)
    return error = "the component has no audio processor", false;
  p.processor = static_cast<IAudioProcessor*>(object);

  // The readings come through the model the instance hands its editor, which the meter's own
  // interface shows.
  object = nullptr;
  if (p.component->queryInterface(IMeterAccess::iid.data(), &object) != kResultOk || !object)
    return error = "the instance is not this module's meter", false;
  p.access = static_cast<IMeterAccess*>(object);
  p.model = p.access->Model();
  // Tested once here because Readings, SetFloatScale and EditorFrame dereference them without
  // asking.
  if (!p.model || !p.access->Editor()) return error = "the meter shows no model or editor", false;

  p.component->activateBus(kAudio, kInput, 0, 1);
  p.component->activateBus(kAudio, kOutput, 0, 1);
  // Input and output get the same layout, since Process compares them channel by channel. Any
  // count but 1 asks for stereo.
  SpeakerArrangement in = setup.channels == 1 ? kMono : kStereo, out = in;
  if (tresult r = p.processor->setBusArrangements(&in, 1, &out, 1); r != kResultOk)
    return error = std::string(setup.channels == 1 ? "mono" : "stereo") + " buses refused (" + Code(r) + ")", false;
  const int32 sampleSize = setup.doublePrecision ? kSample64 : kSample32;
  if (p.processor->canProcessSampleSize(sampleSize) != kResultOk)
    return error = std::string(setup.doublePrecision ? "64" : "32") + "-bit samples refused", false;
  // Offline: the tool is not a real-time host, and says so.
  ProcessSetup processSetup{kOffline, sampleSize, setup.maxBlockSize, setup.sampleRate};
  // VST3 allows setupProcessing only while the component is inactive, so it comes before
  // setActive; setProcessing follows activation.
  if (tresult r = p.processor->setupProcessing(processSetup); r != kResultOk)
    return error = "setupProcessing failed (" + Code(r) + ")", false;
  if (tresult r = p.component->setActive(1); r != kResultOk) return error = "setActive failed (" + Code(r) + ")", false;
  p.active = true;
  if (tresult r = p.processor->setProcessing(1); r != kResultOk)
    return error = "setProcessing failed (" + Code(r) + ")", false;
  p.processing = true;

  // Sized once for the largest block, so Process does not allocate. Mono fills the second
  // channel's buffers too, but Process leaves them unused.
  for (int c = 0; c < 2; ++c) {
    const auto n = static_cast<size_t>(setup.maxBlockSize);
    if (setup.doublePrecision) {
      p.in64[c].assign(n, 0.0);
      p.out64[c].assign(n, 0.0);
    } else {
      p.in32[c].assign(n, 0.0f);
      p.out32[c].assign(n, 0.0f);
    }
  }
  return true;
}

// Takes at most maxBlockSize frames; a shorter last block is fine. With one channel `right` is not
// read.
bool PluginHost::Process(const float* left, const float* right, int frames, std::string& error) {
  Impl& p = *impl_;
  // `processing` is false before Start and after Stop, so this also refuses a call at the wrong
  // time.
  if (!p.processing || frames < 0 || frames > p.setup.maxBlockSize) return error = "block out of range", false;
  const int channels = p.setup.channels;
  const float* source[2] = {left, right};
  float* in32[2] = {nullptr, nullptr};
  float* out32[2] = {nullptr, nullptr};
  double* in64[2] = {nullptr, nullptr};
  double* out64[2] = {nullptr, nullptr};
  for (int c = 0; c < channels; ++c) {
    if (p.setup.doublePrecision) {
      // Every float is exact as a double, so the 64-bit path feeds the plug-in the same values.
      for (int i = 0; i < frames; ++i) p.in64[c][static_cast<size_t>(i)] = static_cast<double>(source[c][i]);
      in64[c] = p.in64[c].data();
      out64[c] = p.out64[c].data();
    } else {
      std::memcpy(p.in32[c].data(), source[c], static_cast<size_t>(frames) * sizeof(float));
      in32[c] = p.in32[c].data();
      out32[c] = p.out32[c].data();
    }
  }
  AudioBusBuffers input{}, output{};
  input.numChannels = output.numChannels = channels;
  if (p.setup.doublePrecision) {
    input.channelBuffers64 = in64;
    output.channelBuffers64 = out64;
  } else {
    input.channelBuffers32 = in32;
    output.channelBuffers32 = out32;
  }
  ProcessContext context{};
  context.sampleRate = p.setup.sampleRate;
  context.projectTimeSamples = p.projectTime;
  ProcessData data{};
  data.processMode = kOffline;
  data.symbolicSampleSize = p.setup.doublePrecision ? kSample64 : kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &input;
  data.outputs = &output;
  data.processContext = &context;
  if (tresult r = p.processor->process(data); r != kResultOk) return error = "process failed (" + Code(r) + ")", false;
  // A meter passes its input through untouched, bit for bit; anything else is a fault worth stopping for.
  for (int c = 0; c < channels; ++c) {
    // Comparing bytes lets a NaN that came through unchanged count as equal, which == would not,
    // and tells -0 from +0.
    const bool same = p.setup.doublePrecision
                          ? std::memcmp(in64[c], out64[c], static_cast<size_t>(frames) * sizeof(double)) == 0
                          : std::memcmp(in32[c], out32[c], static_cast<size_t>(frames) * sizeof(float)) == 0;
    if (!same) return error = "the output of channel " + std::to_string(c + 1) + " differs from its input", false;
  }
  // Advances only after a good block: with blocks of 512 the plug-in sees 0, 512, 1024.
  p.projectTime += frames;
  return true;
}

MeterReadings PluginHost::Readings() const { return impl_->model->publishedReadings.Load(); }

// Written straight to the model that the editor reads, not sent as a parameter change, so the next
// EditorFrame shows it.
void PluginHost::SetFloatScale(bool on) { impl_->model->floatScale = on; }

bool PluginHost::EditorFrame(int scale, std::vector<uint8_t>& rgba, std::string& error) {
  // A freshly opened editor: its first frame shows the readings exactly, with no smoothing
  // from earlier frames, so the picture agrees with the printed table.
  EditorSession session(*impl_->access->Editor(), static_cast<float>(scale));
  if (!session.Graphics()) return error = "the plug-in made no editor", false;
  // Makes the editor draw its first frame; size and pixels are read only afterwards.
  session.Tick();
  const int width = session.FrameWidth(), height = session.FrameHeight();
  // At scale 2 the frame must be 520 x 1640. EditorPicture depends on this test, as it passes the
  // encoder the computed size and not the frame's own.
  if (width != 260 * scale || height != 820 * scale)
    return error = "the editor drew " + std::to_string(width) + " x " + std::to_string(height) + " pixels at scale " +
                   std::to_string(scale),
           false;
  rgba = session.FrameRgba();
  return true;
}

bool PluginHost::EditorPicture(int scale, std::string& png, std::string& error) {
  std::vector<uint8_t> rgba;
  if (!EditorFrame(scale, rgba, error)) return false;
  const std::vector<uint8_t> bytes = EncodePng(rgba.data(), 260 * scale, 820 * scale);
  // An empty result is the encoder's sign of failure; `png` then keeps its old content.
  if (bytes.empty()) return error = "cannot encode the picture", false;
  png.assign(bytes.begin(), bytes.end());
  return true;
}

// Lets a caller shut the plug-in down early; the destructor repeats the call and finds nothing
// left to do.
void PluginHost::Stop() { impl_->Stop(); }

}  // namespace kelvane::meter_tool
