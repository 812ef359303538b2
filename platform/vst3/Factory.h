/*
 * Fixes the records a module describes itself with and the factory interfaces a host reads them
 * through. The host takes the number of classes, fetches a record for an index below it, and
 * passes that record's cid to createInstance. The three interfaces form one inheritance chain, so
 * a single vtable can serve them all: slots 3 to 6, then 7, then 8 and 9. The records cross the
 * module boundary as raw memory, which is why their sizes and offsets are asserted.
 */
#pragma once

// The module's factory: factory and class information records, IPluginFactory 1 to 3.

#include "platform/vst3/Base.h"

namespace kelvane::vst3 {

struct PFactoryInfo {
  // Sizes count the terminating null, so a 64-element name holds at most 63 characters.
  static constexpr int32 kNameSize = 64;
  static constexpr int32 kURLSize = 256;
  static constexpr int32 kEmailSize = 128;
  // Factory flags.
  static constexpr int32 kNoFlags = 0;
  // The flags are separate bits and combine with or: 0x1 and 0x10 together give 0x11.
  static constexpr int32 kClassesDiscardable = 0x1;
  static constexpr int32 kLicenseCheck = 0x2;
  static constexpr int32 kComponentNonDiscardable = 0x8;
  static constexpr int32 kUnicode = 0x10;

  char vendor[kNameSize];
  char url[kURLSize];
  char email[kEmailSize];
  int32 flags;
};

// The largest int32, used as a cardinality that sets no practical limit on instances.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr uint32 kDistributable = 0x1;
inline constexpr uint32 kSimpleModeSupported = 0x2;
// Hosts match the category as text, so spelling, case and spaces are part of the interface.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";

struct PClassInfo {
  static constexpr int32 kCategorySize = 32;
  static constexpr int32 kNameSize = 64;

  TUID cid;
  int32 cardinality;
  char category[kCategorySize];
  char name[kNameSize];
};

// Starts with the same four fields as PClassInfo at the same offsets; classFlags begins at 116,
// exactly where the shorter record ends.
struct PClassInfo2 {
  static constexpr int32 kVendorSize = 64;
  static constexpr int32 kVersionSize = 64;
  static constexpr int32 kSubCategoriesSize = 128;

  TUID cid;
  int32 cardinality;
  char category[PClassInfo::kCategorySize];
  char name[PClassInfo::kNameSize];
  uint32 classFlags;
  char subCategories[kSubCategoriesSize];
  char vendor[kVendorSize];
  char version[kVersionSize];
  char sdkVersion[kVersionSize];
};

// Only name, vendor, version and sdkVersion are 16-bit here; category and subCategories stay
// 8-bit. The name therefore takes 128 bytes, and 52 + 128 puts classFlags at 180.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char subCategories[PClassInfo2::kSubCategoriesSize];
  char16 vendor[PClassInfo2::kVendorSize];
  char16 version[PClassInfo2::kVersionSize];
  char16 sdkVersion[PClassInfo2::kVersionSize];
};

// 64 + 256 + 128 puts flags at 448, and its 4 bytes end the record at 452 with no padding.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult KELVANE_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;           // 3
  virtual int32 KELVANE_VST3_CALL countClasses() = 0;                                 // 4
  virtual tresult KELVANE_VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;  // 5
  // cid and iid point at 16 id bytes (typed as 8-bit strings in the standard, not strings).
  virtual tresult KELVANE_VST3_CALL createInstance(FIDString cid, FIDString classIid, void** obj) = 0;  // 6

 protected:
  ~IPluginFactory() = default;
};

// Inheriting keeps slots 3 to 6 in place, so a pointer to this also works as an IPluginFactory.
// Its iid hides the base's, so a query has to compare with each interface's iid by name.
class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Uid iid = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult KELVANE_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;  // 7

 protected:
  ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Uid iid = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult KELVANE_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;  // 8
  // The context is a bare FUnknown; the host's services, such as IHostApplication, are reached by
  // querying it.
  virtual tresult KELVANE_VST3_CALL setHostContext(FUnknown* context) = 0;                    // 9

 protected:
  ~IPluginFactory3() = default;
};

}  // namespace kelvane::vst3
