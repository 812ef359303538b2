#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Sdk.h"

// The objects a host hands to a plug-in. Each counts its references, so that the host can
// check the plug-in gave back every reference it took.
// VST3 interfaces have no virtual destructor by design (it would add vtable slots).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace kelvane::hosts {

// Reference counting and queryInterface for a host object implementing Interface (plus FUnknown).
template <typename Interface>
class HostObject : public Interface {
 public:
  explicit HostObject(const Steinberg::TUID interfaceId) : interfaceId_(interfaceId) {}
  virtual ~HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID requested, void** obj) override {
    if (Steinberg::FUnknownPrivate::iidEqual(requested, interfaceId_) ||
        Steinberg::FUnknownPrivate::iidEqual(requested, Steinberg::FUnknown_iid)) {
      addRef();
      *obj = static_cast<Interface*>(this);
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
  // Host objects live on the host's stack: the count only tells who still holds them.
  Steinberg::uint32 PLUGIN_API release() override { return --refs_; }

  // References held by others than the host's own one.
  int ForeignReferences() const { return static_cast<int>(refs_.load()) - 1; }

 private:
  const Steinberg::int8* interfaceId_;
  std::atomic<Steinberg::uint32> refs_{1};
};

class HostApplication final : public HostObject<Steinberg::Vst::IHostApplication> {
 public:
  HostApplication() : HostObject(Steinberg::Vst::IHostApplication_iid) {}
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
};

class ComponentHandler final : public HostObject<Steinberg::Vst::IComponentHandler> {
 public:
  ComponentHandler() : HostObject(Steinberg::Vst::IComponentHandler_iid) {}
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
  int restarts = 0;
};

// A growable memory stream, as hosts pass to getState and setState.
class MemoryStream final : public HostObject<Steinberg::IBStream> {
 public:
  MemoryStream() : HostObject(Steinberg::IBStream_iid) {}
  explicit MemoryStream(std::vector<std::uint8_t> bytes)
      : HostObject(Steinberg::IBStream_iid), data(std::move(bytes)) {}
  Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
  Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                      Steinberg::int32* numBytesWritten) override;
  Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
  Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
  std::vector<std::uint8_t> data;
  std::size_t position = 0;
};

class ParamValueQueue final : public HostObject<Steinberg::Vst::IParamValueQueue> {
 public:
  ParamValueQueue() : HostObject(Steinberg::Vst::IParamValueQueue_iid) {}
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;
  struct Point {
    Steinberg::int32 offset;
    Steinberg::Vst::ParamValue value;
  };
  Steinberg::Vst::ParamID id = 0;
  std::vector<Point> points;
};

// Parameter changes for one block: at most a few queues, set up before the block.
class ParameterChanges final : public HostObject<Steinberg::Vst::IParameterChanges> {
 public:
  ParameterChanges() : HostObject(Steinberg::Vst::IParameterChanges_iid) {}
  Steinberg::int32 PLUGIN_API getParameterCount() override { return used_; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                Steinberg::int32& index) override;
  void Clear();
  // One point at the given offset for the given parameter.
  void Set(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);

 private:
  ParamValueQueue queues_[4];
  Steinberg::int32 used_ = 0;
};

std::string Utf8(const Steinberg::char16* text, int maxUnits);

}  // namespace kelvane::hosts

#pragma GCC diagnostic pop
