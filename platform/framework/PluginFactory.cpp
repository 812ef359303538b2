/*
 * Keeps the module's single class factory and the count of module entries. A host obtains the
 * factory from GetOrCreate, reads the class list by index and asks createInstance for an object by
 * class id. One mutex guards the global factory pointer, and the final release takes it too, so
 * creation and destruction cannot overlap. The module entry count is separate and lock-free, and
 * the exit that brings it to zero also empties the bitmap cache.
 */
#include "platform/framework/PluginFactory.h"

#include <cstring>
#include <mutex>

#include "platform/framework/FrameworkUtils.h"
#include "platform/graphics/APIBitmap.h"

namespace kelvane {

using namespace vst3;

namespace {
// A function-local static is built on first use, so the lock works even when it is needed during
// static initialisation elsewhere.
std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}
PluginFactory* gFactory = nullptr;  // guarded by FactoryMutex

std::atomic<int> gEntryCount{0};
std::atomic<void*> gModuleHandle{nullptr};
std::atomic<void*> gRecordedInstance{nullptr};
}  // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) : mInfo(info) {}

PluginFactory::~PluginFactory() {
  if (mHostContext != nullptr) mHostContext->release();
}

// The new factory's count already starts at 1, which is the caller's reference; later calls ignore
// both arguments. addClasses runs with the mutex held, and the mutex is not recursive, so the
// callback must not call GetOrCreate, release or FactoryHostContext.
IPluginFactory* PluginFactory::GetOrCreate(const PFactoryInfo& info, AddClassesFunc addClasses) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  if (gFactory != nullptr) {
    gFactory->addRef();
    return gFactory;
  }
  gFactory = new PluginFactory(info);
  if (addClasses != nullptr) addClasses(*gFactory);
  return gFactory;
}

// The position in the list is the index hosts use. Readers take no lock, so classes belong in the
// addClasses callback, before the factory is handed out.
void PluginFactory::AddClass(const PClassInfo2& info, CreateInstanceFunc create) {
  mClasses.push_back(FactoryClass{info, create});
}

tresult PluginFactory::queryInterface(const TUID interfaceId, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  if (SameUid(interfaceId, FUnknown::iid) || SameUid(interfaceId, IPluginFactory::iid) ||
      SameUid(interfaceId, IPluginFactory2::iid) || SameUid(interfaceId, IPluginFactory3::iid)) {
    addRef();
    *obj = static_cast<IPluginFactory3*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PluginFactory::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PluginFactory::release() {
  // Under the lock, so that GetOrCreate never revives a factory on its way out.
  std::unique_lock<std::mutex> lock(FactoryMutex());
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    if (gFactory == this) gFactory = nullptr;
    // Unlocked before the delete because the destructor releases the host context, which is host
    // code and could call back into functions that take this mutex. The global pointer is already
    // cleared by then.
    lock.unlock();
    delete this;
  }
  return left;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (info == nullptr) return kInvalidArgument;
  *info = mInfo;
  return kResultOk;
}

int32 PluginFactory::countClasses() { return static_cast<int32>(mClasses.size()); }

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& source = mClasses[static_cast<size_t>(index)].info;
  std::memcpy(info->cid, source.cid, sizeof info->cid);
  info->cardinality = source.cardinality;
  std::memcpy(info->category, source.category, sizeof info->category);
  std::memcpy(info->name, source.name, sizeof info->name);
  return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  *info = mClasses[static_cast<size_t>(index)].info;
  return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& source = mClasses[static_cast<size_t>(index)].info;
  // Ids, category and subcategories stay 8-bit in the wide structure and are copied as they are;
  // only the descriptive texts are converted to UTF-16.
  std::memcpy(info->cid, source.cid, sizeof info->cid);
  info->cardinality = source.cardinality;
  std::memcpy(info->category, source.category, sizeof info->category);
  CopyUtf16(info->name, PClassInfo::kNameSize, source.name);
  info->classFlags = source.classFlags;
  std::memcpy(info->subCategories, source.subCategories, sizeof info->subCategories);
  CopyUtf16(info->vendor, PClassInfo2::kVendorSize, source.vendor);
  CopyUtf16(info->version, PClassInfo2::kVersionSize, source.version);
  CopyUtf16(info->sdkVersion, PClassInfo2::kVersionSize, source.sdkVersion);
  return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString classIid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || classIid == nullptr) return kInvalidArgument;
  for (const FactoryClass& entry : mClasses) {
    // The id arrives typed as a string but is raw bytes that may contain zeros, so it is compared
    // over its full size and never with a string function.
    if (std::memcmp(entry.info.cid, cid, sizeof entry.info.cid) != 0) continue;
    FUnknown* instance = entry.create != nullptr ? entry.create(nullptr) : nullptr;
    if (instance == nullptr) return kOutOfMemory;
    // A new instance brings one reference and a successful query adds a second. If the query
    // fails, the release below drops the only one, so the unwanted object does not leak.
    const tresult result = instance->queryInterface(reinterpret_cast<const uint8_t*>(classIid), obj);
    instance->release();  // the caller's reference is the one the query added
    return result == kResultOk ? kResultOk : kNoInterface;
  }
  return kInvalidArgument;
}

tresult PluginFactory::setHostContext(FUnknown* context) {
  // The new context is referenced before the old one is released, so setting the same context
  // twice cannot drop its last reference in between. Null just clears it.
  if (context != nullptr) context->addRef();
  if (mHostContext != nullptr) mHostContext->release();
  mHostContext = context;
  return kResultOk;
}

FUnknown* FactoryHostContext() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  return gFactory != nullptr ? gFactory->HostContext() : nullptr;
}

bool EnterModule(void* handle) {
  if (gEntryCount.fetch_add(1) == 0) gModuleHandle.store(handle);
  return true;
}

bool ExitModule() {
  // Never below zero: an unmatched exit is refused and leaves the count alone.
  int count = gEntryCount.load();
  // A failed exchange reloads count, and a successful one leaves it at the value before the
  // decrement. With two entries, the first exit sees 2 and stops there, and the second sees 1 and
  // does the final clean-up.
  while (count > 0 && !gEntryCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return false;
  if (count == 1) {
    gModuleHandle.store(nullptr);
    // The host is about to unload us: give back the decoded images no editor holds.
    bitmap_cache::Clear();
  }
  return true;
}

int ModuleEntryCount() { return gEntryCount.load(); }
void* ModuleHandle() { return gModuleHandle.load(); }
void RecordModuleInstance(void* instance) { gRecordedInstance.store(instance); }
void* RecordedModuleInstance() { return gRecordedInstance.load(); }

}  // namespace kelvane
