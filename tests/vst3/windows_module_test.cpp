// The Windows bundle as a Windows host loads it (LoadLibraryW, InitDll, GetPluginFactory),
// run under wine: exports, the class id in COM order, result codes, and the pass-through.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/View.h"

using namespace kelvane::vst3;

namespace {

// Loads the built module, resolves its three exports, checks the factory's answers and then takes
// one instance through its whole life in RunInstance. Check counts failures and carries on, so one
// run can report several, and main turns the count into the exit code. Because a failed check does
// not stop the run, the factory, instance, controller and view pointers are tested separately
// before use. The instance and the factory are both followed down to a reference count of zero
// before ExitDll and FreeLibrary.
int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::printf("FAILED: %s\n", what);
  }
}

// COM order: first word low byte first, the halves of the second word low byte first, then
// the maker code and the plug-in code as they read.
constexpr uint8_t kExpectedClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                          'K',  'v',  'n',  'e',  'K',  'v',  'Q',  'l'};

// Holds up to three references to the instance: the created processor, the component and, for a
// while, the controller. The refused IPlugView query adds none, so after the component's release
// the processor's must return 0; one leaked reference would make it 1.
void RunInstance(IPluginFactory* factory) {
  void* obj = nullptr;
  Check(factory->createInstance(reinterpret_cast<const char*>(kExpectedClassId),
                                reinterpret_cast<const char*>(IAudioProcessor::iid.data()), &obj) == kResultOk,
        "createInstance(IAudioProcessor)");
  if (obj == nullptr) return;
  auto* processor = static_cast<IAudioProcessor*>(obj);
  Check(processor->queryInterface(IComponent::iid.data(), &obj) == kResultOk, "query IComponent");
  auto* component = static_cast<IComponent*>(obj);
  // obj still holds the component pointer from the query above, so finding null proves that the
  // refusal cleared it.
  Check(processor->queryInterface(IPlugView::iid.data(), &obj) == kNoInterface && obj == nullptr,
        "IPlugView refused with the COM code");
  Check(component->initialize(nullptr) == kResultOk, "initialize");
  SpeakerArrangement stereo = kStereo;
  Check(processor->setBusArrangements(&stereo, 1, &stereo, 1) == kResultTrue, "stereo accepted");
  ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
  Check(processor->setupProcessing(setup) == kResultOk, "setupProcessing");
  component->setActive(1);
  processor->setProcessing(1);

  std::vector<float> left(300), right(300), outLeft(300), outRight(300);
  for (int i = 0; i < 300; ++i) {
    // The ramp gives each frame its own value and the right channel is the negated left, so
    // shifted frames or swapped channels fail the comparison.
    left[i] = static_cast<float>(i) / 300.0f;
    right[i] = -left[i];
  }
  float* ins[2] = {left.data(), right.data()};
  float* outs[2] = {outLeft.data(), outRight.data()};
  AudioBusBuffers in{};
  in.numChannels = 2;
  in.channelBuffers32 = ins;
  AudioBusBuffers out{};
  out.numChannels = 2;
  out.channelBuffers32 = outs;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  // 300 frames exceed the 256 announced in setupProcessing, so the pass-through is checked beyond
  // the announced block size.
  data.numSamples = 300;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  Check(processor->process(data) == kResultOk, "process");
  Check(outLeft == left && outRight == right, "output equals input");

  // In place, with samples a conversion could alter: subnormal, signalling NaN, a NaN payload.
  const uint32_t special[] = {0x00000001u, 0x80400000u, 0x7F800001u, 0xFFC12345u, 0x7F800000u, 0x80000000u};
  // The values start at frame 0 on the left and frame 100 on the right, so mixed-up channels would
  // differ.
  std::memcpy(left.data(), special, sizeof special);
  std::memcpy(right.data() + 100, special, sizeof special);
  const std::vector<float> leftBefore = left, rightBefore = right;
  // out.channelBuffers32 points at the outs array, so changing its entries redirects the output
  // without touching data; input and output are now the same memory.
  outs[0] = left.data();
  outs[1] = right.data();
  Check(processor->process(data) == kResultOk, "process in place");
  // Compared as bytes, since a NaN is unequal to itself and -0 equals 0 under the float comparison
  // used above.
  Check(std::memcmp(left.data(), leftBefore.data(), left.size() * sizeof(float)) == 0 &&
            std::memcmp(right.data(), rightBefore.data(), right.size() * sizeof(float)) == 0,
        "in place, every sample stays bit for bit");

  void* controllerObj = nullptr;
  Check(component->queryInterface(IEditController::iid.data(), &controllerObj) == kResultOk, "IEditController");
  if (controllerObj != nullptr) {
    auto* controller = static_cast<IEditController*>(controllerObj);
    IPlugView* view = controller->createView("editor");
    Check(view != nullptr, "createView");
    if (view != nullptr) {
      Check(view->isPlatformTypeSupported("HWND") == kResultTrue, "HWND supported");
      Check(view->isPlatformTypeSupported("X11EmbedWindowID") == kResultFalse, "X11 refused");
      ViewRect size{};
      view->getSize(&size);
      Check(size.right == 260 && size.bottom == 820, "view size");
      view->release();
    }
    controller->release();
  }
  // Teardown mirrors the start: processing stops before the component goes inactive, and terminate
  // comes before the last references go.
  processor->setProcessing(0);
  component->setActive(0);
  component->terminate();
  component->release();
  Check(processor->release() == 0, "last reference destroys the instance");
}

}  // namespace

int main() {
  HMODULE module = LoadLibraryW(KELVANE_BUNDLE_MODULE_W);
  if (module == nullptr) {
    std::printf("FAILED: LoadLibraryW\n");
    return 1;
  }
  // The step through void* keeps GCC from warning about a cast from FARPROC to an unlike function
  // type. A missing export yields null, which is tested below before any call.
  auto initDll = reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "InitDll")));
  auto exitDll = reinterpret_cast<bool (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "ExitDll")));
  auto getFactory =
      reinterpret_cast<IPluginFactory* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "GetPluginFactory")));
  Check(initDll != nullptr && exitDll != nullptr && getFactory != nullptr, "exports");
  Check(GetProcAddress(module, "ModuleEntry") == nullptr, "no Linux entry point");
  if (initDll == nullptr || exitDll == nullptr || getFactory == nullptr) return 1;

  Check(initDll(), "InitDll");
  IPluginFactory* factory = getFactory();
  Check(factory != nullptr, "GetPluginFactory");
  if (factory != nullptr) {
    PFactoryInfo info{};
    Check(factory->getFactoryInfo(&info) == kResultOk && info.flags == 16, "factory flags");
    PClassInfo classInfo{};
    Check(factory->getClassInfo(0, &classInfo) == kResultOk, "getClassInfo");
    Check(std::memcmp(classInfo.cid, kExpectedClassId, 16) == 0, "class id in COM order");
    uint8_t unknown[16] = {};
    void* obj = nullptr;
    Check(factory->createInstance(reinterpret_cast<const char*>(unknown),
                                  reinterpret_cast<const char*>(IComponent::iid.data()),
                                  &obj) == static_cast<tresult>(0x80070057),
          "unknown class refused with E_INVALIDARG");
    RunInstance(factory);
    Check(factory->release() == 0, "factory released");
  }
  Check(exitDll(), "ExitDll");
  // The single InitDll was already matched by the ExitDll just before, so one more has to return
  // false.
  Check(!exitDll(), "unmatched ExitDll refused");
  FreeLibrary(module);
  std::printf("%s\n", failures == 0 ? "windows module test passed" : "windows module test FAILED");
  return failures == 0 ? 0 : 1;
}
