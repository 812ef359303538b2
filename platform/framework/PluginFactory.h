#pragma once

#include <atomic>
#include <vector>

#include "platform/vst3/Factory.h"

namespace kelvane {

// Makes one new instance; the context argument carries nothing a plug-in uses.
using CreateInstanceFunc = vst3::FUnknown* (*)(void* context);

// The module's factory: factory information plus a list of classes. There is at most
// one per process; it lives until its last reference is released.
class PluginFactory final : public vst3::IPluginFactory3 {
 public:
  using AddClassesFunc = void (*)(PluginFactory& factory);

  // Returns the module's factory with one reference for the caller: the first call
  // creates it and lets addClasses register the classes, later calls add a reference.
  static vst3::IPluginFactory* GetOrCreate(const vst3::PFactoryInfo& info, AddClassesFunc addClasses);

  void AddClass(const vst3::PClassInfo2& info, CreateInstanceFunc create);
  vst3::FUnknown* HostContext() const { return mHostContext; }

  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override;
  vst3::uint32 KELVANE_VST3_CALL addRef() override;
  vst3::uint32 KELVANE_VST3_CALL release() override;
  vst3::tresult KELVANE_VST3_CALL getFactoryInfo(vst3::PFactoryInfo* info) override;
  vst3::int32 KELVANE_VST3_CALL countClasses() override;
  vst3::tresult KELVANE_VST3_CALL getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
  vst3::tresult KELVANE_VST3_CALL createInstance(vst3::FIDString cid, vst3::FIDString classIid, void** obj) override;
  vst3::tresult KELVANE_VST3_CALL getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;
  vst3::tresult KELVANE_VST3_CALL getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
  vst3::tresult KELVANE_VST3_CALL setHostContext(vst3::FUnknown* context) override;

 private:
  struct FactoryClass {
    vst3::PClassInfo2 info;
    CreateInstanceFunc create;
  };

  explicit PluginFactory(const vst3::PFactoryInfo& info);
  virtual ~PluginFactory();

  std::atomic<vst3::uint32> mRefCount{1};
  vst3::PFactoryInfo mInfo;
  std::vector<FactoryClass> mClasses;
  vst3::FUnknown* mHostContext = nullptr;
};

// Defined once by the plug-in library: the module's factory, with one reference for
// the caller. The exported GetPluginFactory returns it; tools that link the plug-in
// library call it directly instead of loading the module.
vst3::IPluginFactory* GetModuleFactory();

// The context a host gave the module's factory through setHostContext (borrowed), or null.
// Linux hosts may offer their run loop there instead of on the view's frame.
vst3::FUnknown* FactoryHostContext();

// Module load counting behind InitDll / ExitDll (Windows) and ModuleEntry / ModuleExit (Linux).
// Entering publishes the module handle on the first call; leaving returns true while the
// count has not gone below zero.
bool EnterModule(void* handle);
bool ExitModule();
int ModuleEntryCount();
// The module handle (HINSTANCE or dlopen handle) published by the first entry, else null.
void* ModuleHandle();
// Windows: the instance handle recorded when the DLL was attached to the process.
void RecordModuleInstance(void* instance);
void* RecordedModuleInstance();

}  // namespace kelvane
