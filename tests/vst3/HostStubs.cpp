/*
 * Plays the host's part for the plug-in tests. LoadedModule opens the bundle's library and obtains
 * the factory, from which Instance creates a component, prepares it, processes blocks and takes it
 * down. The stream and parameter classes are in-memory objects handed to the plug-in, with public
 * fields through which a test sets up failures and inspects results. Calls must run in the order
 * Create, Prepare, Process, Destroy, and the module must outlive its instances because their code
 * lives in it.
 */
#include "tests/vst3/HostStubs.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace kelvane::testing {

using namespace vst3;

std::string BundleModulePath() { return KELVANE_BUNDLE_MODULE; }

// Each failure stores a text in error and returns early with factory still null, so ok() is false.
// The handle stays set for the destructor to close.
LoadedModule::LoadedModule(const std::string& path) {
  handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    error = dlerror();
    return;
  }
  moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
  getPluginFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
  if (moduleEntry == nullptr || moduleExit == nullptr || getPluginFactory == nullptr) {
    error = "missing entry point";
    return;
  }
  // The result is kept because the destructor may call moduleExit only after a successful
  // ModuleEntry.
  entered = moduleEntry(handle);
  if (!entered) {
    error = "ModuleEntry failed";
    return;
  }
  factory = getPluginFactory();
}

LoadedModule::~LoadedModule() {
  // The factory's code is inside the library, so it must be released before moduleExit and
  // dlclose.
  if (factory != nullptr) factory->release();
  if (entered) moduleExit();
  if (handle != nullptr) dlclose(handle);
}

// Reading at the end is not an error: with 10 bytes stored and position 8, a request for 4 copies
// 2 and returns kResultOk. Callers have to look at numBytesRead.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  ++reads;
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (failReads) return kResultFalse;
  if (numBytes < 0) return kInvalidArgument;
  // A seek may leave the position past the end; the clamp turns the negative difference into 0
  // bytes available.
  const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - position);
  const int32 count = static_cast<int32>(std::min<int64_t>(numBytes, available));
  if (count > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(count));
  position += count;
  if (numBytesRead != nullptr) *numBytesRead = count;
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  ++writes;
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (failWrites) return kResultFalse;
  if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return kInvalidArgument;
  // With writeLimit 3 a write of 8 bytes stores 3 and still succeeds, so a plug-in that ignores
  // numBytesWritten is found out.
  const int32 count = writeLimit >= 0 ? std::min(numBytes, writeLimit) : numBytes;
  if (count > 0) {
    // The store grows only when the write passes its end, so overwriting in the middle keeps the
    // tail. After a seek beyond the end the gap fills with zeros: 4 bytes, position 6 and a write
    // of 2 give 8 bytes, with 4 and 5 zero.
    if (bytes.size() < static_cast<size_t>(position + count)) bytes.resize(static_cast<size_t>(position + count));
    std::memcpy(bytes.data() + position, buffer, static_cast<size_t>(count));
    position += count;
  }
  if (numBytesWritten != nullptr) *numBytesWritten = count;
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64_t target = pos;
  if (mode == kIBSeekCur) target += position;
  if (mode == kIBSeekEnd) target += static_cast<int64_t>(bytes.size());
  // A target before the start is refused and the position stays as it was; one past the end is
  // accepted.
  if (target < 0) return kResultFalse;
  position = target;
  if (result != nullptr) *result = position;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = position;
  return kResultOk;
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= getPointCount()) return kResultFalse;
  sampleOffset = points[static_cast<size_t>(index)].first;
  value = points[static_cast<size_t>(index)].second;
  return kResultOk;
}

// Points are appended without sorting, so the caller must add them in order of sample offset.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  points.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

IParamValueQueue* ParamChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  // The pointer refers into the vector and holds only until a queue is added, which may move the
  // elements.
  return &queues[static_cast<size_t>(index)];
}

IParamValueQueue* ParamChanges::addParameterData(const ParamID& id, int32& index) {
  queues.emplace_back(id, std::vector<std::pair<int, double>>{});
  index = getParameterCount() - 1;
  return &queues.back();
}

// Sends the opposite value at offset 0 and the wanted one at offset 31: for value 1.0 the points
// are 0.0, then 1.0. A plug-in that took the first point instead of the last would end up in the
// wrong state. Offset 31 fits blocks of at least 32 frames.
ParamChanges BypassChange(double value) {
  ParamChanges changes;
  changes.queues.emplace_back(65536u, std::vector<std::pair<int, double>>{{0, 1.0 - value}, {31, value}});
  return changes;
}

// Takes the first class the factory lists, and returns an all-zero ID when there is no factory or
// no class information.
Uid ClassIdOf(IPluginFactory* factory) {
  PClassInfo info{};
  Uid cid{};
  if (factory != nullptr && factory->getClassInfo(0, &info) == kResultOk) std::memcpy(cid.data(), info.cid, 16);
  return cid;
}

// The factory must not be null here. On failure the pointers obtained so far stay set, so that
// Destroy can release them.
bool Instance::Create(IPluginFactory* factory) {
  const Uid cid = ClassIdOf(factory);
  void* obj = nullptr;
  if (factory->createInstance(reinterpret_cast<const char*>(cid.data()),
                              reinterpret_cast<const char*>(IComponent::iid.data()), &obj) != kResultOk) {
    return false;
  }
  component = static_cast<IComponent*>(obj);
  if (component->initialize(nullptr) != kResultOk) return false;
  if (component->queryInterface(IAudioProcessor::iid.data(), &obj) != kResultOk) return false;
  processor = static_cast<IAudioProcessor*>(obj);
  if (component->queryInterface(IEditController::iid.data(), &obj) != kResultOk) return false;
  controller = static_cast<IEditController*>(obj);
  return true;
}

bool Instance::Prepare(int channels, int sampleSize, int maxBlock, double sampleRate) {
  // Any channel count other than 1 is set up as stereo.
  SpeakerArrangement arrangement = channels == 1 ? kMono : kStereo;
  SpeakerArrangement out = arrangement;
  if (processor->setBusArrangements(&arrangement, 1, &out, 1) != kResultTrue) return false;
  component->activateBus(kAudio, kInput, 0, 1);
  component->activateBus(kAudio, kOutput, 0, 1);
  ProcessSetup setup{kRealtime, sampleSize, maxBlock, sampleRate};
  if (processor->setupProcessing(setup) != kResultOk) return false;
  if (component->setActive(1) != kResultOk) return false;
  if (processor->setProcessing(1) != kResultOk) return false;
  prepared = true;
  return true;
}

// Can be called again at no cost: the pointers are reset at the end, so the destructor finds a
// null component after an explicit Destroy and nothing is released twice.
void Instance::Destroy() {
  if (component == nullptr) return;
  if (prepared) {
    processor->setProcessing(0);
    component->setActive(0);
  }
  // terminate comes while all interfaces are still held, and the references are given up after it.
  component->terminate();
  if (controller != nullptr) controller->release();
  if (processor != nullptr) processor->release();
  component->release();
  component = nullptr;
  processor = nullptr;
  controller = nullptr;
  prepared = false;
}

tresult Instance::Process(int sampleSize, int frames, void** inputs, void** outputs, int inChannels, int outChannels,
                          IParameterChanges* changes) {
  AudioBusBuffers in{};
  in.numChannels = inChannels;
  // The buffers go through the 64-bit pointer field for both sample sizes; symbolicSampleSize
  // tells the plug-in how to read them.
  in.channelBuffers64 = reinterpret_cast<double**>(inputs);
  AudioBusBuffers out{};
  out.numChannels = outChannels;
  out.channelBuffers64 = reinterpret_cast<double**>(outputs);
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  data.inputParameterChanges = changes;
  return processor->process(data);
}

}  // namespace kelvane::testing
