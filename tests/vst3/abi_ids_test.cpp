// Interface ids: the bytes in memory follow the platform rule, so that on Linux they
// read as the id's string form, which is the same on every platform.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/Messages.h"
#include "platform/vst3/Stream.h"
#include "platform/vst3/Units.h"
#include "platform/vst3/View.h"

namespace {

using namespace kelvane::vst3;

// Writes the bytes in memory order and swaps nothing, so the text shows the layout itself. Two
// digits per byte turn the 16 bytes of an id into the 32 characters the table holds.
std::string Hex(const Uid& uid) {
  std::string out;
  // Two hex digits plus the terminating zero that snprintf adds. A uint8_t fits in two digits, so
  // nothing is cut off.
  char digits[3];
  for (uint8_t byte : uid) {
    // The zero padding matters: without it a byte such as 0x07 would give one digit and shift the
    // rest of the string.
    std::snprintf(digits, sizeof digits, "%02X", byte);
    out += digits;
  }
  return out;
}

// The expected texts are the string forms, compared with the raw bytes of the ids. A layout with
// its leading fields stored little-endian, as COM has on Windows, would fail here: IPluginBase
// would begin DB8D8822 instead of 22888DDB.
TEST(InterfaceIds, LinuxBytesReadAsTheStringForm) {
  const struct {
    const char* name;
    Uid uid;
    const char* text;
  } cases[] = {
      {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
      {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
      {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
      {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"ISizeableStream", ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
      {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
      {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
      {"IAudioPresentationLatency", IAudioPresentationLatency::iid, "309ECE78EB7D4FAE8B2225D909FD08B6"},
      {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
      {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
      {"IEditControllerHostEditing", IEditControllerHostEditing::iid, "C127120870594098B9DD34B36BB0195E"},
      {"IMidiMapping", IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
      {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IComponentHandler2", IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
      {"IComponentHandlerBusActivation", IComponentHandlerBusActivation::iid, "067D02C15B4E274DA92D90FD6EAF7240"},
      {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {"IUnitHandler", IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
      {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
      {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
      {"IStreamAttributes", IStreamAttributes::iid, "D6CE2FFCEFAF4B8C9E74F1BB12DA44B4"},
      {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
      {"IInfoListener", IInfoListener::iid, "0F1947818D984ADABBA0C1EFC011D8D0"},
      {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
      {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
      {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
      {"IParameterFinder", IParameterFinder::iid, "0F618302215D4587A512073C77B9D383"},
      {"IRunLoop", IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
      {"IEventHandler", IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names all the ids
  // that are wrong.
  for (const auto& c : cases) EXPECT_EQ(Hex(c.uid), c.text) << c.name;
}

// Itanium ABI: a pointer to a virtual member holds 1 + the slot's byte offset.
template <class Method>
int Slot(Method method) {
  // Under this ABI a pointer to a member function is two words, the function part and an
  // adjustment of the object pointer. Where the representation has another size, the build stops
  // here instead of reading the wrong words.
  static_assert(sizeof(Method) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  // The language has no cast from a member pointer to an integer, so the bytes are copied out. The
  // adjustment in words[1] is not used.
  std::memcpy(words, &method, sizeof words);
  // With 8-byte pointers, the method in slot 5 lies at byte offset 40 and is held as 41, and (41 -
  // 1) / 8 gives 5 again. Method must point to a virtual function, because for others the first
  // word is a code address and the result means nothing.
  return static_cast<int>((words[0] - 1) / sizeof(void*));
}

// Hosts are compiled separately and call by slot number, so the declaration order of the virtual
// methods is part of the contract. Slots count from 0 and include inherited methods: FUnknown
// takes 0 to 2, so a direct child starts at 3, as setBusArrangements does, while IComponent
// inherits from IPluginBase and has getControllerClassId at 5.
TEST(InterfaceSlots, FollowTheBinaryInterface) {
  const struct {
    const char* name;
    int slot;
    int expected;
  } cases[] = {
      {"queryInterface", Slot(&FUnknown::queryInterface), 0},
      {"release", Slot(&FUnknown::release), 2},
      {"terminate", Slot(&IPluginBase::terminate), 4},
      {"createInstance", Slot(&IPluginFactory::createInstance), 6},
      {"getClassInfo2", Slot(&IPluginFactory2::getClassInfo2), 7},
      {"setHostContext", Slot(&IPluginFactory3::setHostContext), 9},
      {"getControllerClassId", Slot(&IComponent::getControllerClassId), 5},
      {"activateBus", Slot(&IComponent::activateBus), 10},
      {"IComponent::setState", Slot(&IComponent::setState), 12},
      {"IComponent::getState", Slot(&IComponent::getState), 13},
      {"setBusArrangements", Slot(&IAudioProcessor::setBusArrangements), 3},
      {"setupProcessing", Slot(&IAudioProcessor::setupProcessing), 7},
      {"process", Slot(&IAudioProcessor::process), 9},
      {"getTailSamples", Slot(&IAudioProcessor::getTailSamples), 10},
      {"setComponentState", Slot(&IEditController::setComponentState), 5},
      {"setControllerState", Slot(&IEditController::setControllerState), 6},
      {"getControllerState", Slot(&IEditController::getControllerState), 7},
      {"setParamNormalized", Slot(&IEditController::setParamNormalized), 15},
      {"createView", Slot(&IEditController::createView), 17},
      {"openAboutBox", Slot(&IEditController2::openAboutBox), 5},
      {"setUnitProgramData", Slot(&IUnitInfo::setUnitProgramData), 14},
      {"notify", Slot(&IConnectionPoint::notify), 5},
      {"tell", Slot(&IBStream::tell), 6},
      {"addParameterData", Slot(&IParameterChanges::addParameterData), 5},
      {"addPoint", Slot(&IParamValueQueue::addPoint), 6},
      {"checkSizeConstraint", Slot(&IPlugView::checkSizeConstraint), 14},
      {"setFrame", Slot(&IPlugView::setFrame), 12},
      {"setContentScaleFactor", Slot(&IPlugViewContentScaleSupport::setContentScaleFactor), 3},
      {"unregisterTimer", Slot(&IRunLoop::unregisterTimer), 6},
      {"getAttributes", Slot(&IMessage::getAttributes), 5},
      {"getBinary", Slot(&IAttributeList::getBinary), 10},
  };
  // A row notices a method inserted, removed or moved ahead of its own: one more method before
  // tell would turn its 6 into 7. Methods added after the checked one do not show in that row.
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

}  // namespace
