// The module's factory: one class, the meter, which is its own edit controller.

#include <mutex>
#include <new>

#include "platform/framework/FrameworkUtils.h"
#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "plugin/KelvaneMeterIdentity.h"

namespace kelvane {

namespace {

vst3::PFactoryInfo FactoryInfo() {
  // The braces zero the whole record, so bytes no copy writes go to the host as zeros and not as
  // stack contents.
  vst3::PFactoryInfo info{};
  CopyAscii(info.vendor, vst3::PFactoryInfo::kNameSize, identity::kMakerName);
  CopyAscii(info.url, vst3::PFactoryInfo::kURLSize, identity::kMakerUrl);
  CopyAscii(info.email, vst3::PFactoryInfo::kEmailSize, identity::kMakerEmail);
  info.flags = identity::kFactoryFlags;
  return info;
}

// Built once per process and only read afterwards.
const vst3::PClassInfo2& ClassInfo() {
  // Initialising a local static is thread-safe, so simultaneous first callers get one finished
  // record, and the returned reference stays valid after the call.
  static const vst3::PClassInfo2 info = [] {
    vst3::PClassInfo2 c{};
    // The bound comes from the source array, which must not be longer than the 16 bytes of cid.
    for (size_t i = 0; i < identity::kClassId.size(); ++i) c.cid[i] = identity::kClassId[i];
    c.cardinality = identity::kCardinality;
    CopyAscii(c.category, vst3::PClassInfo::kCategorySize, identity::kClassCategory);
    CopyAscii(c.name, vst3::PClassInfo::kNameSize, identity::kPluginName);
    c.classFlags = identity::kClassFlags;
    CopyAscii(c.subCategories, vst3::PClassInfo2::kSubCategoriesSize, identity::kSubCategories);
    CopyAscii(c.vendor, vst3::PClassInfo2::kVendorSize, identity::kClassVendor);
    CopyAscii(c.version, vst3::PClassInfo2::kVersionSize, identity::kVersion);
    CopyAscii(c.sdkVersion, vst3::PClassInfo2::kVersionSize, identity::kSdkVersion);
    return c;
  }();
  return info;
}

// Matches the creator signature AddClass takes; the context argument is unused.
vst3::FUnknown* CreateKelvaneMeter(void*) {
  // One instance at a time, under a lock made on first use.
  static std::mutex creationLock;
  std::lock_guard<std::mutex> lock(creationLock);
  try {
    // The cast chooses which interface base supplies the FUnknown. With several such bases, a
    // direct conversion would be ambiguous.
    return static_cast<vst3::IAudioProcessor*>(new KelvaneMeter());
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a null result, so that this exception doesn't travel on to the
    // caller.
    return nullptr;
  }
}

// Pairs the class record with the function that makes its instances, so a further class would be
// added here.
void AddClasses(PluginFactory& factory) { factory.AddClass(ClassInfo(), &CreateKelvaneMeter); }

}  // namespace

// FactoryInfo() is an argument and so is built on every call, while the class record is built only
// once.
vst3::IPluginFactory* GetModuleFactory() { return PluginFactory::GetOrCreate(FactoryInfo(), &AddClasses); }

}  // namespace kelvane
