// The module as a host finds it: entry points, factory and class information,
// the class id, instance creation and the interfaces an instance answers.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/vst3/Messages.h"
#include "platform/vst3/Units.h"
#include "plugin/MeterAccess.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;

// Linux lays the four words out big-endian: F2AEE70D 00DE4F4E "Kvne" "KvQl".
constexpr uint8_t kExpectedClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                          'K',  'v',  'n',  'e',  'K',  'v',  'Q',  'l'};

// Copies a zero-terminated UTF-16 field into a string so that EXPECT_EQ compares the characters.
// Comparing the arrays directly would compare addresses, and EXPECT_STREQ takes no char16_t text.
std::u16string U16(const char16_t* text) { return std::u16string(text); }

// GoogleTest builds a new fixture for each test, so each one gets its own LoadedModule object.
// SetUp stops a test before its body when loading failed, which is why the tests use
// module.factory without checking it first.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.ok()) << module.error; }
  LoadedModule module{BundleModulePath()};
};

TEST_F(ModuleTest, FactoryInformation) {
  PFactoryInfo info{};
  ASSERT_EQ(module.factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Kelvane");
  // Only the scheme in front is compared, 8 characters here and 7 for the mail address. The full
  // values are held against the module info file in ModuleInfoAgreesWithTheFactory.
  EXPECT_EQ(std::strncmp(info.url, "https://", 8), 0) << info.url;
  EXPECT_EQ(std::strncmp(info.email, "mailto:", 7), 0) << info.email;
  EXPECT_EQ(info.flags, 16);
  EXPECT_EQ(module.factory->countClasses(), 1);
}

TEST_F(ModuleTest, ClassInformationInAllThreeForms) {
  void* obj = nullptr;
  // A successful query hands over a counted reference, which the release at the end of the test
  // gives back. The one IPluginFactory3 pointer serves all three forms of class information.
  ASSERT_EQ(module.factory->queryInterface(IPluginFactory3::iid.data(), &obj), kResultOk);
  auto* factory3 = static_cast<IPluginFactory3*>(obj);

  PClassInfo info{};
  ASSERT_EQ(factory3->getClassInfo(0, &info), kResultOk);
  // The id is 16 raw bytes, not text: its fifth byte is zero, so a string comparison would stop
  // after four bytes and miss the other twelve.
  EXPECT_EQ(std::memcmp(info.cid, kExpectedClassId, 16), 0);
  EXPECT_EQ(std::memcmp(info.cid + 8, "KvneKvQl", 8), 0);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Quorell by Kelvane");

  PClassInfo2 info2{};
  ASSERT_EQ(factory3->getClassInfo2(0, &info2), kResultOk);
  EXPECT_EQ(std::memcmp(info2.cid, kExpectedClassId, 16), 0);
  EXPECT_EQ(info2.classFlags, 2u);
  EXPECT_STREQ(info2.subCategories, "Fx|Analyzer");
  // The class leaves its own vendor empty, and the factory's vendor then stands for it.
  // ModuleInfoAgreesWithTheFactory applies the same fallback, so filling this field in changes
  // what the module info must record.
  EXPECT_STREQ(info2.vendor, "");
  EXPECT_STREQ(info2.version, "0.5.1");
  EXPECT_STREQ(info2.sdkVersion, "VST 3.8.1");
  // Text fields are zero-filled behind the text.
  for (size_t i = std::strlen(info2.name); i < sizeof info2.name; ++i) ASSERT_EQ(info2.name[i], '\0');

  // The wide form repeats the narrow one, but only name, vendor and the two versions are UTF-16.
  // The category fields stay narrow, hence the mix of EXPECT_STREQ and U16 below.
  PClassInfoW infoW{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
  EXPECT_EQ(std::memcmp(infoW.cid, kExpectedClassId, 16), 0);
  EXPECT_EQ(U16(infoW.name), u"Quorell by Kelvane");
  EXPECT_STREQ(infoW.category, "Audio Module Class");
  EXPECT_STREQ(infoW.subCategories, "Fx|Analyzer");
  EXPECT_EQ(infoW.classFlags, 2u);
  EXPECT_EQ(U16(infoW.vendor), u"");
  EXPECT_EQ(U16(infoW.version), u"0.5.1");
  EXPECT_EQ(U16(infoW.sdkVersion), u"VST 3.8.1");

  // With one class, index 0 is the only valid one. The two calls probe just past the end and just
  // below the start, through different forms of the query.
  EXPECT_EQ(factory3->getClassInfo(1, &info), kInvalidArgument);
  EXPECT_EQ(factory3->getClassInfo2(-1, &info2), kInvalidArgument);
  factory3->release();
}

// The factory is one shared object: a second call returns the same pointer with one more
// reference. The counts run 1 from the fixture, 2 from this call, 3 after addRef, then back to 1,
// so the fixture's own reference is still there when the test ends.
TEST_F(ModuleTest, SecondGetPluginFactoryAddsOneReference) {
  IPluginFactory* second = module.getPluginFactory();
  EXPECT_EQ(second, module.factory);
  EXPECT_EQ(second->countClasses(), 1);
  // Two callers' references plus this one.
  EXPECT_EQ(second->addRef(), 3u);
  EXPECT_EQ(second->release(), 2u);
  EXPECT_EQ(second->release(), 1u);
}

// The count starts at 1 from the fixture's load and goes 2, 1, 0. The exit at zero is refused and
// must not push the count below zero, or the entry after it would not bring it back to 1 for the
// fixture's teardown.
TEST_F(ModuleTest, EntryAndExitAreCounted) {
  EXPECT_TRUE(module.moduleEntry(module.handle));  // a second entry
  EXPECT_TRUE(module.moduleExit());
  EXPECT_TRUE(module.moduleExit());                // back to zero
  EXPECT_FALSE(module.moduleExit());               // unmatched
  EXPECT_TRUE(module.moduleEntry(module.handle));  // the fixture's own exit balances this one
}

// Creation goes by two ids with different refusals: a known class asked for an interface it lacks
// gives kNoInterface, while an unknown class gives kInvalidArgument even though IComponent is a
// valid interface. In both cases the out pointer must come back null.
TEST_F(ModuleTest, CreateInstanceAnswersTheRequestedInterfaceAndRefusesOthers) {
  const char* cid = reinterpret_cast<const char*>(kExpectedClassId);
  const struct {
    const char* name;
    Uid iid;
    tresult expected;
  } cases[] = {
      {"IComponent", IComponent::iid, kResultOk},
      {"IAudioProcessor", IAudioProcessor::iid, kResultOk},
      {"IEditController", IEditController::iid, kResultOk},
      {"IPluginBase", IPluginBase::iid, kResultOk},
      {"FUnknown", FUnknown::iid, kResultOk},
      {"IPlugView", IPlugView::iid, kNoInterface},
      {"IPluginFactory", IPluginFactory::iid, kNoInterface},
  };
  for (const auto& c : cases) {
    // The pointer starts as a non-null dummy so that a refusal has to write null itself. Starting
    // from nullptr, a call that left it untouched would pass as well.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.factory->createInstance(cid, reinterpret_cast<const char*>(c.iid.data()), &obj), c.expected)
        << c.name;
    if (c.expected == kResultOk) {
      ASSERT_NE(obj, nullptr) << c.name;
      // A count of 0 after one release shows that createInstance hands out exactly one reference,
      // whichever interface was asked for, and that nothing else keeps the new object alive.
      EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u) << c.name;
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
  // The remaining 13 bytes are zero-filled by the initialiser, so the whole 16-byte id is defined
  // and differs from the module's class id in its first byte.
  uint8_t unknown[16] = {1, 2, 3};
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(module.factory->createInstance(reinterpret_cast<const char*>(unknown),
                                           reinterpret_cast<const char*>(IComponent::iid.data()), &obj),
            kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
}

// The table lists refusals next to answers, so adding or dropping an interface on the instance
// needs a matching change here. Every row is asked through the component face.
TEST_F(ModuleTest, InstanceAnswersExactlyItsInterfaces) {
  Instance instance;
  ASSERT_TRUE(instance.Create(module.factory));
  const struct {
    const char* name;
    Uid iid;
    bool answered;
  } cases[] = {
      {"FUnknown", FUnknown::iid, true},
      {"IPluginBase", IPluginBase::iid, true},
      {"IComponent", IComponent::iid, true},
      {"IAudioProcessor", IAudioProcessor::iid, true},
      {"IEditController", IEditController::iid, true},
      {"IEditController2", IEditController2::iid, true},
      {"IUnitInfo", IUnitInfo::iid, true},
      {"IConnectionPoint", IConnectionPoint::iid, true},
      {"IProcessContextRequirements", IProcessContextRequirements::iid, true},
      {"IMidiMapping", IMidiMapping::iid, true},
      {"IInfoListener", IInfoListener::iid, true},
      {"IEditControllerHostEditing", IEditControllerHostEditing::iid, false},
      {"IAudioPresentationLatency", IAudioPresentationLatency::iid, false},
      {"IPlugView", IPlugView::iid, false},
      {"IBStream", IBStream::iid, false},
      {"IPluginFactory", IPluginFactory::iid, false},
      // The meter's own interface, for the project's tools; an id no one defined.
      {"IMeterAccess", kelvane::IMeterAccess::iid, true},
      {"an unknown id", MakeUid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10), false},
  };
  // This reference is held across the loop, so the address stays valid for the identity comparison
  // after it.
  void* shared = nullptr;
  ASSERT_EQ(instance.component->queryInterface(FUnknown::iid.data(), &shared), kResultOk);
  for (const auto& c : cases) {
    void* obj = reinterpret_cast<void*>(1);
    const tresult result = instance.component->queryInterface(c.iid.data(), &obj);
    EXPECT_EQ(result, c.answered ? kResultOk : kNoInterface) << c.name;
    if (c.answered) {
      ASSERT_NE(obj, nullptr);
      // Each answered query added a reference. Without this release the count would never fall to
      // zero and the instance would outlive its owner.
      static_cast<FUnknown*>(obj)->release();
    } else {
      EXPECT_EQ(obj, nullptr) << c.name;
    }
  }
  // The shared bases come from one sub-object.
  void* base = nullptr;
  instance.component->queryInterface(IPluginBase::iid.data(), &base);
  // Component and controller interfaces both derive from IPluginBase and FUnknown, so the object
  // holds more than one such base. Hosts decide whether two pointers mean the same object by
  // comparing their FUnknown addresses, so the answer must be one fixed address, here that of the
  // component face.
  EXPECT_EQ(base, shared);
  EXPECT_EQ(base, static_cast<void*>(instance.component));
  static_cast<FUnknown*>(base)->release();
  static_cast<FUnknown*>(shared)->release();
}

TEST_F(ModuleTest, BusesParameterAndProcessorAnswers) {
  Instance instance;
  ASSERT_TRUE(instance.Create(module.factory));
  EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(instance.component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(instance.component->getBusCount(kEvent, kInput), 0);
  const struct {
    BusDirection dir;
    const char16_t* name;
  } buses[] = {{kInput, u"Input"}, {kOutput, u"Output"}};
  for (const auto& b : buses) {
    BusInfo bus{};
    ASSERT_EQ(instance.component->getBusInfo(kAudio, b.dir, 0, bus), kResultOk);
    EXPECT_EQ(U16(bus.name), b.name);
    EXPECT_EQ(bus.channelCount, 2);  // stereo at first
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
    // Starts as no speakers, so a stereo result must have been written by the call.
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(instance.processor->getBusArrangement(b.dir, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
  }
  EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(instance.processor->canProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(instance.processor->getLatencySamples(), 0u);
  TUID controllerId{};
  // Processor and controller are one object here, so there is no separate controller class for a
  // host to create.
  EXPECT_EQ(instance.component->getControllerClassId(controllerId), kNotImplemented);

  ASSERT_EQ(instance.controller->getParameterCount(), 1);
  ParameterInfo param{};
  // Parameter information is asked by index, 0 for the only parameter, while the text conversions
  // below take its id, 65536. Index 1 is therefore refused at the end.
  ASSERT_EQ(instance.controller->getParameterInfo(0, param), kResultOk);
  EXPECT_EQ(param.id, 65536u);
  EXPECT_EQ(U16(param.title), u"Bypass");
  EXPECT_EQ(param.stepCount, 1);
  EXPECT_EQ(param.defaultNormalizedValue, 0.0);
  // Each flag is masked out and compared with itself, so the test requires these three and
  // tolerates others.
  EXPECT_EQ(param.flags & ParameterInfo::kCanAutomate, ParameterInfo::kCanAutomate);
  EXPECT_EQ(param.flags & ParameterInfo::kIsBypass, ParameterInfo::kIsBypass);
  EXPECT_EQ(param.flags & ParameterInfo::kIsList, ParameterInfo::kIsList);
  String128 text{};
  EXPECT_EQ(instance.controller->getParamStringByValue(65536, 0.0, text), kResultOk);
  EXPECT_EQ(U16(text), u"off");
  EXPECT_EQ(instance.controller->getParamStringByValue(65536, 1.0, text), kResultOk);
  EXPECT_EQ(U16(text), u"on");
  // Lies outside the normalised range of 0 to 1, so the 1.0 expected below can only come from the
  // conversion.
  ParamValue value = -1;
  char16_t on[] = u"on";
  EXPECT_EQ(instance.controller->getParamValueByString(65536, on, value), kResultOk);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(instance.controller->getParameterInfo(1, param), kInvalidArgument);
}

// Each case asks for one arrangement and then reads the bus back, because a refusal must also
// leave the old arrangement standing. That is why refused cases expect 2 channels: the stereo set
// just before, not the layout asked for.
TEST_F(ModuleTest, BusArrangementsMonoAndStereoOnly) {
  Instance instance;
  ASSERT_TRUE(instance.Create(module.factory));
  const struct {
    const char* name;
    std::vector<SpeakerArrangement> ins, outs;
    tresult expected;
    int channels;  // the buses' channel count afterwards
  } cases[] = {
      {"mono", {kMono}, {kMono}, kResultTrue, 1},
      {"stereo", {kStereo}, {kStereo}, kResultTrue, 2},
      {"mono in, stereo out", {kMono}, {kStereo}, kResultFalse, 2},
      {"three channels", {0x7}, {0x7}, kResultFalse, 2},
      // Two or one speakers that are not the stereo pair or the mono speaker: refused, not renamed.
      {"stereo surround pair", {0x30}, {0x30}, kResultFalse, 2},
      {"centre and LFE", {0xC}, {0xC}, kResultFalse, 2},
      {"stereo in, surround pair out", {kStereo}, {0x30}, kResultFalse, 2},
      {"left speaker as mono", {kSpeakerL}, {kSpeakerL}, kResultFalse, 2},
      {"centre speaker as mono", {0x4}, {0x4}, kResultFalse, 2},
      {"two input buses", {kStereo, kStereo}, {kStereo}, kResultFalse, 2},
      {"no buses", {}, {}, kResultFalse, 2},
  };
  for (const auto& c : cases) {
    // Back to stereo before each case. Otherwise the mono case, which is accepted, would leave one
    // channel behind and the refused cases after it would read 1 instead of 2.
    SpeakerArrangement stereo = kStereo;
    ASSERT_EQ(instance.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    // The table is const but the call takes pointers to mutable arrangements, so it gets copies.
    auto ins = c.ins;
    auto outs = c.outs;
    EXPECT_EQ(instance.processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                     static_cast<int32>(outs.size())),
              c.expected)
        << c.name;
    BusInfo bus{};
    instance.component->getBusInfo(kAudio, kOutput, 0, bus);
    EXPECT_EQ(bus.channelCount, c.channels) << c.name;
    SpeakerArrangement arrangement = kEmpty;
    EXPECT_EQ(instance.processor->getBusArrangement(kOutput, 0, arrangement), kResultOk) << c.name;
    // The channel count alone is not enough: an arrangement has one bit per speaker, so 0x30
    // counts two channels just as stereo does. Reading the arrangement back shows that it was not
    // stored.
    EXPECT_EQ(arrangement, c.channels == 1 ? kMono : kStereo) << c.name;
  }
}

// The module info file lets a host learn about the module without loading it, so its entries must
// match what the factory answers. Raising the version or changing the flags means changing both,
// and the expectations here.
TEST_F(ModuleTest, ModuleInfoAgreesWithTheFactory) {
  std::ifstream file(KELVANE_MODULEINFO);
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();
  // Returns the first string value recorded under the key anywhere in the file, so a key used
  // twice, such as Vendor, yields the earlier entry. A missing key gives a marker text that
  // matches no expectation. The key goes into the pattern unescaped and must hold no regex
  // operators.
  const auto value = [&json](const std::string& key) {
    std::smatch match;
    const std::regex pattern("\"" + key + "\"\\s*:\\s*\"([^\"]*)\"");
    return std::regex_search(json, match, pattern) ? match[1].str() : std::string("<missing>");
  };
  EXPECT_EQ(value("Name"), "KelvaneMeter");
  EXPECT_EQ(value("Version"), "0.5.1");
  EXPECT_EQ(value("Vendor"), "Kelvane");
  EXPECT_EQ(value("CID"), "F2AEE70D00DE4F4E4B766E654B76516C");
  EXPECT_EQ(value("Category"), "Audio Module Class");
  EXPECT_EQ(value("SDKVersion"), "VST 3.8.1");
  PFactoryInfo info{};
  module.factory->getFactoryInfo(&info);
  EXPECT_EQ(value("URL"), info.url);
  EXPECT_EQ(value("E-Mail"), info.email);
  // Searched as literal text, so the spacing and the order of the list count too, unlike the keys
  // read through the pattern.
  EXPECT_NE(json.find("\"Sub Categories\": [\"Fx\", \"Analyzer\"]"), std::string::npos);

  // The class entry records the vendor hosts resolve: the class's own, or the factory's when empty.
  const size_t classes = json.find("\"Classes\"");
  // Must hold before the substr below, which throws when given npos as its start.
  ASSERT_NE(classes, std::string::npos);
  std::smatch match;
  // A named copy, because the match keeps iterators into the string it searched and is read again
  // further down. Starting at the classes skips any vendor recorded before them.
  const std::string classPart = json.substr(classes);
  ASSERT_TRUE(std::regex_search(classPart, match, std::regex("\"Vendor\"\\s*:\\s*\"([^\"]*)\"")));
  void* obj = nullptr;
  ASSERT_EQ(module.factory->queryInterface(IPluginFactory2::iid.data(), &obj), kResultOk);
  auto* factory2 = static_cast<IPluginFactory2*>(obj);
  PClassInfo2 classInfo{};
  ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
  factory2->release();
  // With the class vendor empty, as it is now, the expected text is the factory's "Kelvane".
  // Giving the class a vendor of its own switches the expectation to that one.
  EXPECT_EQ(match[1].str(), classInfo.vendor[0] == '\0' ? std::string(info.vendor) : std::string(classInfo.vendor));
  EXPECT_NE(json.find("\"Class Flags\": 2"), std::string::npos);
  EXPECT_NE(json.find("\"Cardinality\": 2147483647"), std::string::npos);
}

}  // namespace
