#pragma once

// Host-side pieces for driving the plug-in as a VST3 host does: the module loader,
// a memory stream with failure modes, parameter change queues, and a small host
// that creates and prepares one instance.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/Stream.h"
#include "platform/vst3/View.h"

namespace kelvane::testing {

// Objects owned by the test on the stack: counting references is not their business.
template <class Interface>
class StackObject : public Interface {
 public:
  virtual ~StackObject() = default;
  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override {
    if (std::memcmp(interfaceId, vst3::FUnknown::iid.data(), 16) == 0 ||
        std::memcmp(interfaceId, Interface::iid.data(), 16) == 0) {
      *obj = static_cast<Interface*>(this);
      addRef();
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 KELVANE_VST3_CALL addRef() override { return ++refs; }
  vst3::uint32 KELVANE_VST3_CALL release() override { return --refs; }
  int refs = 1;
};

// dlopen + ModuleEntry + GetPluginFactory, undone in reverse by the destructor.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return factory != nullptr; }
  std::string error;
  void* handle = nullptr;
  bool entered = false;
  bool (*moduleEntry)(void*) = nullptr;
  bool (*moduleExit)() = nullptr;
  vst3::IPluginFactory* (*getPluginFactory)() = nullptr;
  vst3::IPluginFactory* factory = nullptr;  // the caller's reference from the first GetPluginFactory
};

std::string BundleModulePath();

class MemoryStream : public StackObject<vst3::IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> content) : bytes(std::move(content)) {}

  vst3::tresult KELVANE_VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult KELVANE_VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult KELVANE_VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult KELVANE_VST3_CALL tell(vst3::int64* pos) override;

  std::vector<uint8_t> bytes;
  int64_t position = 0;
  // Failure modes.
  bool failReads = false;   // every read reports kResultFalse
  bool failWrites = false;  // every write reports kResultFalse and writes nothing
  int writeLimit = -1;      // >= 0: a write stores at most this many bytes, still reporting success
  int reads = 0;
  int writes = 0;
};

class ParamQueue : public StackObject<vst3::IParamValueQueue> {
 public:
  ParamQueue(vst3::ParamID paramId, std::vector<std::pair<int, double>> values)
      : id(paramId), points(std::move(values)) {}
  vst3::ParamID KELVANE_VST3_CALL getParameterId() override { return id; }
  vst3::int32 KELVANE_VST3_CALL getPointCount() override { return static_cast<vst3::int32>(points.size()); }
  vst3::tresult KELVANE_VST3_CALL getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                                           vst3::ParamValue& value) override;
  vst3::tresult KELVANE_VST3_CALL addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                                           vst3::int32& index) override;
  vst3::ParamID id;
  std::vector<std::pair<int, double>> points;
};

class ParamChanges : public StackObject<vst3::IParameterChanges> {
 public:
  vst3::int32 KELVANE_VST3_CALL getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
  vst3::IParamValueQueue* KELVANE_VST3_CALL getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* KELVANE_VST3_CALL addParameterData(const vst3::ParamID& id, vst3::int32& index) override;
  std::vector<ParamQueue> queues;
};

// The Bypass parameter's queue with one point at the end of the block.
ParamChanges BypassChange(double value);

// One plug-in instance with the interfaces a host takes from it.
struct Instance {
  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
  vst3::IEditController* controller = nullptr;

  // createInstance(IComponent), initialize, query the processor and controller.
  bool Create(vst3::IPluginFactory* factory);
  // setBusArrangements for `channels` in and out, setupProcessing, setActive, setProcessing.
  bool Prepare(int channels, int sampleSize, int maxBlock, double sampleRate = 48000.0);
  // setProcessing(false), setActive(false), terminate, release everything.
  void Destroy();
  ~Instance() { Destroy(); }

  // One process call over host channel buffers (float or double by sampleSize).
  vst3::tresult Process(int sampleSize, int frames, void** inputs, void** outputs, int inChannels, int outChannels,
                        vst3::IParameterChanges* changes = nullptr);

  bool prepared = false;
};

vst3::Uid ClassIdOf(vst3::IPluginFactory* factory);

}  // namespace kelvane::testing
