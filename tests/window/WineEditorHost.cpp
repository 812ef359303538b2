// A small Windows host for the editor test under wine: loads the bundle, plays a test tone
// through the plug-in on an audio thread of its own, opens the editor in a top-level window and
// answers commands on stdin with one status line each (window_test.py drives it and looks at the
// X display). Built on the published VST3 interface headers, like a real host.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "tests/window/Win32Pump.h"

namespace {

using kelvane::testing::Pump;

using namespace Steinberg;

// Runs the plug-in as a Windows host does, with windows and commands on main's thread and audio on
// a second one. Plugin loads the module, takes it through its start-up and runs AudioLoop; Editor
// borrows the controller to create a view and attaches it to its own top-level window. main reads
// a command, acts on it, pumps messages where windows are involved and prints a state line. The
// editor must close before Plugin unloads, because the view's code lives in the module. Set-up
// errors print one line and end the process.
void Fail(const std::string& message) {
  std::printf("FAIL %s\n", message.c_str());
  // exit does not run the destructors of main's locals, so a Plugin whose audio thread still runs
  // is not destroyed with a joinable std::thread, which would call std::terminate.
  std::exit(1);
}

// A TUID parameter is really a pointer, so the length is taken from the type: sizeof(TUID) covers
// the whole id, while sizeof(a) would be the size of a pointer.
bool SameId(const TUID a, const TUID b) { return std::memcmp(a, b, sizeof(TUID)) == 0; }

// Host objects live for the whole run; reference counts are not needed to free them.
class HostApplication final : public Vst::IHostApplication {
 public:
  tresult PLUGIN_API getName(Vst::String128 name) override {
    const char* text = "Kelvane wine host";
    for (int i = 0; i < 128; ++i) {
      name[i] = static_cast<Vst::TChar>(text[i]);
      if (!text[i]) break;
    }
    return kResultOk;
  }
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
    if (SameId(wanted, Vst::IHostApplication_iid) || SameId(wanted, FUnknown_iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // Fixed answers that never reach 0, so a plug-in that releases the host is never told it was the
  // last user.
  uint32 PLUGIN_API addRef() override { return 2; }
  uint32 PLUGIN_API release() override { return 1; }
};

class PlugFrame final : public IPlugFrame {
 public:
  // Grants a view's resize request by handing the size straight back through onSize; the top-level
  // window keeps its own size.
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override {
    ++resizes;
    if (!view || !size) return kInvalidArgument;
    return view->onSize(size) == kResultTrue ? kResultTrue : kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID wanted, void** obj) override {
    if (SameId(wanted, IPlugFrame_iid) || SameId(wanted, FUnknown_iid)) {
      *obj = this;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 2; }
  uint32 PLUGIN_API release() override { return 1; }
  int resizes = 0;
};

template <typename Fn>
Fn Proc(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  Fn fn = nullptr;
  // Copies the pointer's bits, which relies on both pointer types having the same size and avoids
  // a cast between unlike function types. A missing export stays null.
  std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

// 480 frames at 48000 Hz last 10 ms, the step AudioLoop sleeps; changing either constant means
// changing that step as well.
constexpr int kBlock = 480;
constexpr double kRate = 48000.0;

// The plug-in with its processing running on a thread of its own, as in a host.
class Plugin {
 public:
  // Brings the plug-in up in this order: module entry, factory, component, bus layout, processing
  // setup, active, processing. A step that calls Fail ends the program, so once Load returns the
  // factory, component, processor and controller pointers are set and the audio thread has been
  // started.
  void Load(const std::string& bundle) {
    const std::string path = bundle + "\\Contents\\x86_64-win\\KelvaneMeter.vst3";
    mModule = LoadLibraryA(path.c_str());
    if (!mModule) Fail("LoadLibrary " + path + " error " + std::to_string(GetLastError()));
    auto initDll = Proc<bool (*)()>(mModule, "InitDll");
    auto getFactory = Proc<IPluginFactory*(PLUGIN_API*)()>(mModule, "GetPluginFactory");
    if (!getFactory || (initDll && !initDll())) Fail("module entry");
    mFactory = getFactory();
    PClassInfo info{};
    if (!mFactory || mFactory->getClassInfo(0, &info) != kResultOk) Fail("no class");
    void* obj = nullptr;
    if (mFactory->createInstance(info.cid, Vst::IComponent_iid, &obj) != kResultOk || !obj) Fail("createInstance");
    mComponent = static_cast<Vst::IComponent*>(obj);
    if (mComponent->initialize(&mHost) != kResultOk) Fail("initialize");
    if (mComponent->queryInterface(Vst::IAudioProcessor_iid, &obj) != kResultOk) Fail("no IAudioProcessor");
    mProcessor = static_cast<Vst::IAudioProcessor*>(obj);
    // The controller is asked for on the component, which was initialised above, so it gets no
    // initialize call of its own.
    if (mComponent->queryInterface(Vst::IEditController_iid, &obj) != kResultOk) Fail("no IEditController");
    mController = static_cast<Vst::IEditController*>(obj);
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    mProcessor->setBusArrangements(&stereo, 1, &stereo, 1);
    mComponent->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    mComponent->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, kRate};
    if (mProcessor->setupProcessing(setup) != kResultOk) Fail("setupProcessing");
    mComponent->setActive(true);
    mProcessor->setProcessing(true);
    mRunning = true;
    mAudio = std::thread([this] { AudioLoop(); });
  }

  // Undoes Load backwards. The audio thread is joined first, so no process call can overlap
  // setProcessing(false). The controller, processor and component each hold one reference, given
  // back before the factory's. FreeLibrary comes last because the calls before it, ExitDll
  // included, run code inside the module. Call it once, after Load and after the editor is closed.
  void Unload() {
    mRunning = false;
    if (mAudio.joinable()) mAudio.join();
    mProcessor->setProcessing(false);
    mComponent->setActive(false);
    mController->release();
    mProcessor->release();
    mComponent->terminate();
    mComponent->release();
    mFactory->release();
    if (auto exitDll = Proc<bool (*)()>(mModule, "ExitDll")) exitDll();
    FreeLibrary(mModule);
  }

  // Peak amplitudes of the left and right sine tones.
  void SetTone(float left, float right) {
    // These are two separate atomics: a block that starts between the stores can pair the new left
    // level with the old right one for its 10 ms.
    mLeft = left;
    mRight = right;
  }
  int Blocks() const { return mBlocks; }
  Vst::IEditController* Controller() const { return mController; }

 private:
  void AudioLoop() {
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    Vst::AudioBusBuffers input{}, output{};
    input.numChannels = output.numChannels = 2;
    input.channelBuffers32 = in;
    output.channelBuffers32 = out;
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = kBlock;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    double phase = 0.0;
    auto next = std::chrono::steady_clock::now();
    // data and its buffer pointers stay the same for all blocks; only the input samples are
    // rewritten. mRunning is tested once a block, so Unload waits for the current round to finish.
    while (mRunning) {
      const float left = mLeft, right = mRight;
      for (int i = 0; i < kBlock; ++i) {
        const float s = static_cast<float>(std::sin(phase));
        inL[static_cast<size_t>(i)] = left * s;
        inR[static_cast<size_t>(i)] = right * s;
        phase += 2.0 * 3.14159265358979 * 997.0 / kRate;
      }
      // Takes off whole turns, which leaves the sine unchanged and keeps the phase from losing
      // precision on a long run.
      phase = std::fmod(phase, 2.0 * 3.14159265358979);
      mProcessor->process(data);
      ++mBlocks;
      next += std::chrono::microseconds(10000);  // 480 frames at 48 kHz
      std::this_thread::sleep_until(next);
    }
  }

  HostApplication mHost;
  HMODULE mModule = nullptr;
  IPluginFactory* mFactory = nullptr;
  Vst::IComponent* mComponent = nullptr;
  Vst::IAudioProcessor* mProcessor = nullptr;
  Vst::IEditController* mController = nullptr;
  std::thread mAudio;
  std::atomic<bool> mRunning{false};
  std::atomic<float> mLeft{0.0f}, mRight{0.0f};
  std::atomic<int> mBlocks{0};
};

// The host's editor window: a top-level window larger than the view, filled magenta so the
// view's edges show on the screenshot.
class Editor {
 public:
  explicit Editor(Plugin& plugin) : mPlugin(plugin) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    wc.lpszClassName = L"KelvaneWineHost";
    RegisterClassW(&wc);
    RECT frame{0, 0, 300, 860};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    mTop = CreateWindowW(wc.lpszClassName, L"Kelvane editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    Pump(200);
  }

  // Takes a new view from the controller through the platform checks to a child window. setFrame
  // comes before attached, so the view already has a frame to ask for a resize while it is being
  // attached.
  void Open() {
    mView = mPlugin.Controller()->createView(Vst::ViewType::kEditor);
    if (!mView) Fail("createView(editor) gave nothing");
    if (mView->isPlatformTypeSupported(kPlatformTypeHWND) != kResultTrue) Fail("HWND not supported");
    if (mView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) == kResultTrue) Fail("X11 supported on Windows");
    mView->setFrame(&mFrame);
    ViewRect size{};
    if (mView->getSize(&size) != kResultTrue && mView->getSize(&size) != kResultOk) Fail("getSize");
    // The size at opening. Widen does not update it, so the state line can show this size beside
    // the child's present one.
    mWidth = size.right - size.left;
    mHeight = size.bottom - size.top;
    if (mView->attached(mTop, kPlatformTypeHWND) != kResultOk) Fail("attached");
  }

  // Reverses Open: the view is detached from the window first, then the frame is taken back and
  // the view released. Clearing mView makes a second Close do nothing.
  void Close() {
    if (!mView) return;
    if (mView->removed() != kResultOk) Fail("removed");
    mView->setFrame(nullptr);
    mView->release();
    mView = nullptr;
  }

  // As a host that sizes the plug-in's window to its own layout without asking the view: the
  // top-level window grows to hold it, and the child is resized from here.
  void Widen(int width, int height) {
    // The margin is 40 pixels in both directions: widen 400 900 gives a client area of 440 by 940
    // around a child of 400 by 900.
    RECT frame{0, 0, width + 40, height + 40};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(mTop, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(Child(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND Child() const { return GetWindow(mTop, GW_CHILD); }
  int Children() const {
    int n = 0;
    for (HWND w = GetWindow(mTop, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++n;
    return n;
  }
  HWND Top() const { return mTop; }
  IPlugView* View() const { return mView; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }

 private:
  Plugin& mPlugin;
  PlugFrame mFrame;
  HWND mTop = nullptr;
  IPlugView* mView = nullptr;
  int mWidth = 0, mHeight = 0;
};

void PrintState(const char* tag, Editor& editor, Plugin& plugin) {
  HWND child = editor.Child();
  POINT origin{0, 0};
  RECT client{0, 0, 0, 0};
  char windowClass[256] = "none";
  if (child) {
    ClientToScreen(child, &origin);
    GetClientRect(child, &client);
    GetClassNameA(child, windowClass, sizeof windowClass);
  }
  PROCESS_MEMORY_COUNTERS_EX memory{};
  // cb tells Windows which version of the struct it gets; with the size of the extended one
  // PrivateUsage is filled in as well, hence the cast in the call.
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  // The handle, GDI, USER and memory figures let the driver compare the process before and after
  // many reopens.
  std::printf(
      "%s x=%ld y=%ld w=%ld h=%ld view_w=%d view_h=%d class=%s children=%d blocks=%d handles=%lu gdi=%lu "
      "user=%lu private_kb=%llu\n",
      tag, origin.x, origin.y, client.right, client.bottom, editor.Width(), editor.Height(), windowClass,
      editor.Children(), plugin.Blocks(), handles, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS),
      GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
      static_cast<unsigned long long>(memory.PrivateUsage / 1024));
}

void Press(HWND child, UINT down, UINT up, WPARAM buttons, int x, int y) {
  const LPARAM at = MAKELPARAM(x, y);
  PostMessageW(child, down, buttons, at);
  PostMessageW(child, up, 0, at);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 2) Fail("usage: kelvane_wine_editor_host <bundle folder>");
  Plugin plugin;
  plugin.Load(argv[1]);
  Editor editor(plugin);
  editor.Open();
  Pump(300);
  PrintState("OPEN", editor, plugin);

  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string cmd(line);
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
    if (cmd == "quit") break;
    int a = 0, b = 0;
    float fa = 0, fb = 0;
    // sscanf returns how many numbers it converted, so press with only one number matches no
    // branch and just prints the state. The literal text must match from the start, which keeps
    // rpress apart from press.
    if (std::sscanf(cmd.c_str(), "pump %d", &a) == 1) {
      Pump(static_cast<DWORD>(a));
    } else if (std::sscanf(cmd.c_str(), "tone %f %f", &fa, &fb) == 2) {
      plugin.SetTone(fa, fb);
    } else if (std::sscanf(cmd.c_str(), "press %d %d", &a, &b) == 2) {
      Press(editor.Child(), WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, a, b);
      Pump(50);
    } else if (std::sscanf(cmd.c_str(), "rpress %d %d", &a, &b) == 2) {
      Press(editor.Child(), WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, a, b);
      Pump(50);
    } else if (std::sscanf(cmd.c_str(), "dblclick %d %d", &a, &b) == 2) {
      Press(editor.Child(), WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, a, b);
      // The second press goes out as a double-click message in place of a button-down, as Windows
      // itself sends it.
      Press(editor.Child(), WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, a, b);
      Pump(50);
    } else if (std::sscanf(cmd.c_str(), "reopen %d", &a) == 1) {
      for (int i = 0; i < a; ++i) {
        editor.Close();
        if (editor.Children() != 0) Fail("the editor window stayed after removed()");
        editor.Open();
        Pump(20);
      }
    } else if (std::sscanf(cmd.c_str(), "widen %d %d", &a, &b) == 2) {
      editor.Widen(a, b);
      Pump(200);
    } else if (cmd == "scale2") {
      void* obj = nullptr;
      // A plug-in without scale support is passed over without an error. A successful query adds a
      // reference, given back by the release below.
      if (editor.View()->queryInterface(IPlugViewContentScaleSupport_iid, &obj) == kResultOk) {
        auto* support = static_cast<IPlugViewContentScaleSupport*>(obj);
        support->setContentScaleFactor(2.0f);
        support->setContentScaleFactor(2.0f);  // hosts repeat it; the second changes nothing
        support->release();
      }
      Pump(200);
    }
    // Reached by unknown commands too, so the driver gets a line back for whatever it sends except
    // quit.
    PrintState("STATE", editor, plugin);
  }
  editor.Close();
  DestroyWindow(editor.Top());
  plugin.Unload();
  return 0;
}

#pragma GCC diagnostic pop
