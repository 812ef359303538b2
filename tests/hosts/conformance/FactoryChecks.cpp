/*
 * Compares what a VST3 module says about itself, through its factory and its moduleinfo.json, with
 * one set of expected constants. CheckFactory reads the same class through three generations of
 * the factory interface, as a host may use any of them, and CheckModuleInfo looks for the same
 * identity in the bundle's text file. Both report through the CheckLog they are given, so a failed
 * check is recorded and the run goes on, except where later lines need the data that the check
 * guards.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include "Checks.h"
#include "HostObjects.h"
#include "tests/hosts/ExpectedIdentity.h"

namespace kelvane::hosts {

namespace {

using Steinberg::kResultOk;

// The whole field must match, case included. The field needs its terminator, because strcmp knows
// nothing of the array's size.
bool Equals(const char* field, const char* expected) { return std::strcmp(field, expected) == 0; }

// The published headers' own byte layout of the expected words on this platform.
const Steinberg::TUID kSdkClassId = INLINE_UID(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]);

// Compares raw bytes with memcmp, since an id may contain zero bytes that would end a string
// comparison early. The form argument only tells the log which info struct was read.
void CheckClassId(const Steinberg::TUID cid, const char* form, CheckLog& log) {
  log.Check(std::memcmp(cid, PlatformClassId(), 16) == 0, "%s class id %s, expected %s", form, Hex(cid, 16).c_str(),
            Hex(PlatformClassId(), 16).c_str());
}

}  // namespace

// Windows stores the first two words of an id in COM order: 0x12345678, 0x9ABCDEF0 become 78 56 34
// 12 BC 9A F0 DE. Elsewhere the bytes follow the written digits, 12 34 56 78 9A BC DE F0.
const std::uint8_t* PlatformClassId() {
#if defined(_WIN32)
  return kClassIdComBytes;
#else
  return kClassIdLinuxBytes;
#endif
}

std::string Hex(const void* data, int size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < size; ++i) {
    // TUID elements are plain char, which can be signed. Without the cast a byte such as 0xA5
    // could turn negative and index before digits; as unsigned it gives 10 and 5, hence "A5".
    const auto byte = static_cast<const std::uint8_t*>(data)[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

void CheckFactory(Steinberg::IPluginFactory& factory, HostApplication& context, CheckLog& log) {
  // Asks nothing of the factory: it ties the expected words to the expected bytes, so a failure
  // here points to the constants or headers and not to the plug-in.
  log.Check(std::memcmp(kSdkClassId, PlatformClassId(), 16) == 0,
            "the interface headers lay the class id words out as %s", Hex(kSdkClassId, 16).c_str());

  Steinberg::PFactoryInfo info{};
  if (log.Check(factory.getFactoryInfo(&info) == kResultOk, "getFactoryInfo failed")) {
    log.Check(Equals(info.vendor, kVendor), "factory vendor \"%.64s\"", info.vendor);
    log.Check(info.url[0] != 0, "factory has no URL");
    log.Check(info.email[0] != 0, "factory has no e-mail");
    log.Check(info.flags == kFactoryFlags, "factory flags %d, expected %d", info.flags, kFactoryFlags);
  }
  log.Check(factory.countClasses() == 1, "%d classes, expected 1", factory.countClasses());

  Steinberg::PClassInfo classInfo{};
  if (log.Check(factory.getClassInfo(0, &classInfo) == kResultOk, "getClassInfo(0) failed")) {
    CheckClassId(classInfo.cid, "PClassInfo", log);
    log.Check(classInfo.cardinality == kCardinality, "cardinality %d", classInfo.cardinality);
    log.Check(Equals(classInfo.category, kCategory), "category \"%.32s\"", classInfo.category);
    log.Check(Equals(classInfo.name, kClassName), "name \"%.64s\"", classInfo.name);
  }
  // With one class, 1 is the first index past the end, and -1 catches a factory that tests only
  // the upper bound.
  for (Steinberg::int32 index : {1, -1}) {
    log.Check(factory.getClassInfo(index, &classInfo) != kResultOk, "getClassInfo(%d) answered", index);
  }

  Steinberg::IPluginFactory2* factory2 = nullptr;
  if (log.Check(
          factory.queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&factory2)) == kResultOk &&
              factory2 != nullptr,
          "no IPluginFactory2")) {
    Steinberg::PClassInfo2 info2{};
    if (log.Check(factory2->getClassInfo2(0, &info2) == kResultOk, "getClassInfo2(0) failed")) {
      CheckClassId(info2.cid, "PClassInfo2", log);
      log.Check(info2.cardinality == kCardinality, "class info 2 cardinality %d", info2.cardinality);
      log.Check(Equals(info2.category, kCategory), "class info 2 category \"%.32s\"", info2.category);
      log.Check(Equals(info2.name, kClassName), "class info 2 name \"%.64s\"", info2.name);
      log.Check(info2.classFlags == kClassFlags, "class flags %u, expected %u", info2.classFlags, kClassFlags);
      log.Check(Equals(info2.subCategories, kSubCategories), "sub-categories \"%.128s\"", info2.subCategories);
      // An empty class vendor is allowed because the factory's own vendor then applies.
      log.Check(Equals(info2.vendor, "") || Equals(info2.vendor, kVendor), "class vendor \"%.64s\"", info2.vendor);
      log.Check(Equals(info2.version, kVersion), "class version \"%.64s\"", info2.version);
      log.Check(Equals(info2.sdkVersion, kSdkVersion), "SDK version \"%.64s\"", info2.sdkVersion);
    }
    log.Check(factory2->getClassInfo2(1, &info2) != kResultOk, "getClassInfo2(1) answered");
    // A successful queryInterface added a reference. It has to go back here, or the count the
    // caller expects to reach 0 at unload stays too high.
    factory2->release();
  }

  Steinberg::IPluginFactory3* factory3 = nullptr;
  if (log.Check(
          factory.queryInterface(Steinberg::IPluginFactory3_iid, reinterpret_cast<void**>(&factory3)) == kResultOk &&
              factory3 != nullptr,
          "no IPluginFactory3")) {
    Steinberg::PClassInfoW infoW{};
    if (log.Check(factory3->getClassInfoUnicode(0, &infoW) == kResultOk, "getClassInfoUnicode(0) failed")) {
      CheckClassId(infoW.cid, "PClassInfoW", log);
      log.Check(infoW.cardinality == kCardinality, "Unicode cardinality %d", infoW.cardinality);
      log.Check(Equals(infoW.category, kCategory), "Unicode category \"%.32s\"", infoW.category);
      // In the Unicode struct the name, vendor and versions are 16-bit text and need Utf8, while
      // the category and sub-categories remain 8-bit. 64 is the array length in units, so the
      // conversion stops there even without a terminator.
      log.Check(Utf8(infoW.name, 64) == kClassName, "Unicode name \"%s\"", Utf8(infoW.name, 64).c_str());
      log.Check(infoW.classFlags == kClassFlags, "Unicode class flags %u", infoW.classFlags);
      log.Check(Equals(infoW.subCategories, kSubCategories), "Unicode sub-categories \"%.128s\"", infoW.subCategories);
      const std::string vendor = Utf8(infoW.vendor, 64);
      log.Check(vendor.empty() || vendor == kVendor, "Unicode vendor \"%s\"", vendor.c_str());
      log.Check(Utf8(infoW.version, 64) == kVersion, "Unicode version \"%s\"", Utf8(infoW.version, 64).c_str());
      log.Check(Utf8(infoW.sdkVersion, 64) == kSdkVersion, "Unicode SDK version \"%s\"",
                Utf8(infoW.sdkVersion, 64).c_str());
    }
    log.Check(factory3->getClassInfoUnicode(1, &infoW) != kResultOk, "getClassInfoUnicode(1) answered");
    // Linux hosts hand their run loop through this context; the result is the plug-in's choice.
    factory3->setHostContext(&context);
    // Gives back only this interface's reference. The factory may still hold the context, which
    // therefore has to outlive the factory.
    factory3->release();
  }

  // An interface the factory does not have, and a class it does not make.
  const Steinberg::TUID unknown = INLINE_UID(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
  // Starts non-null, pointing at itself, so the null test passes only if the factory really clears
  // the output on refusal.
  void* obj = &obj;
  log.Check(factory.queryInterface(unknown, &obj) == Steinberg::kNoInterface && obj == nullptr,
            "factory answers an unknown interface id");
  // Set again because the previous call should have left it null, which would make the next test
  // meaningless.
  obj = &obj;
  log.Check(factory.createInstance(unknown, Steinberg::Vst::IComponent_iid, &obj) != kResultOk && obj == nullptr,
            "createInstance makes an unknown class");
}

// Searches the raw text without parsing the JSON: a value counts wherever it stands, under any
// key. Expected values must therefore contain nothing that JSON would escape.
void CheckModuleInfo(const std::string& bundle, CheckLog& log) {
#if defined(_WIN32)
  const std::string path = bundle + "\\Contents\\Resources\\moduleinfo.json";
#else
  const std::string path = bundle + "/Contents/Resources/moduleinfo.json";
#endif
  std::ifstream file(path, std::ios::binary);
  // A missing file is logged as one failure, not as eight more for the values below. An empty file
  // does get that far and fails all eight.
  if (!log.Check(file.good(), "no %s", path.c_str())) return;
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();
  // The quotes make each value match a complete JSON string: "Fx|Analyzer" as one string would
  // satisfy neither of the last two entries.
  const std::string quoted[] = {std::string("\"") + kClassIdString + "\"",
                                std::string("\"") + kClassName + "\"",
                                std::string("\"") + kBundleName + "\"",
                                std::string("\"") + kVendor + "\"",
                                std::string("\"") + kCategory + "\"",
                                std::string("\"") + kSdkVersion + "\"",
                                "\"Fx\"",
                                "\"Analyzer\""};
  for (const std::string& value : quoted) {
    log.Check(json.find(value) != std::string::npos, "moduleinfo.json lacks %s", value.c_str());
  }
}

}  // namespace kelvane::hosts
