// Editor CPU cost of the Win32 back end under wine while open at 60 frames a second with
// music-like readings, as a ratio to the offscreen frame cost measured in the same process.
// Under wine this measures our code path (frame loop, surface copy, GDI calls into wine), not
// Windows itself. Prints figures; it is a benchmark, not a test.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "bench/support/MusicReadings.h"
#include "editor/EditorLayout.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/win/IGraphicsWin.h"
#include "plugin/KelvaneMeter.h"

namespace {

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

void Pump(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const auto left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000) + 1, QS_ALLINPUT);
  }
}

// Readings change at the audio's pace on a thread of their own, as in a host.
class Readings {
 public:
  explicit Readings(kelvane::KelvaneMeter& meter)
      : mThread([this, &meter] {
          for (int i = 0; mRunning; ++i) {
            meter.model.publishedReadings.Store(kelvane::bench::MusicAt(i * 60 / 100));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~Readings() {
    mRunning = false;
    mThread.join();
  }

 private:
  std::atomic<bool> mRunning{true};
  std::thread mThread;
};

struct Cost {
  double cpuPercent;  // process CPU time / wall time while open
  double frameUs;     // process CPU time per frame
  int frames;
  double seconds;
};

// The offscreen back end ticked 60 times a second on this thread: the same work a window does
// for drawing, without presenting anything.
Cost Offscreen(double seconds) {
  kelvane::KelvaneMeter meter;
  kelvane::IGraphicsOffscreen graphics(&meter, kelvane::kEditorWidth, kelvane::kEditorHeight, 60, 1.0f);
  kelvane::LayoutEditor(graphics, meter.model);
  graphics.OpenWindow(nullptr);
  Readings readings(meter);
  graphics.OnTick();
  const double cpu0 = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  int frames = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
    graphics.OnTick();
    ++frames;
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {cpu / wall * 100.0, cpu / frames * 1e6, frames, wall};
}

// The editor in a Win32 child window, opened by the plug-in's own callbacks, paced by its tick
// thread.
Cost Window(double seconds) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KelvaneBenchHost";
  RegisterClassW(&wc);
  HWND top = CreateWindowW(wc.lpszClassName, L"Kelvane bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 880,
                           nullptr, nullptr, wc.hInstance, nullptr);
  kelvane::KelvaneMeter meter;
  meter.OpenEditor(top);
  auto* graphics = dynamic_cast<kelvane::IGraphicsWin*>(meter.GetUI());
  if (!graphics || !graphics->GetChildWindow().IsOpen()) return {0, 0, 0, 0};
  Readings readings(meter);
  Pump(0.5);
  const int ticks0 = graphics->GetChildWindow().GetTickCount();
  const double cpu0 = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Pump(seconds);
  const double cpu = ProcessCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int frames = graphics->GetChildWindow().GetTickCount() - ticks0;
  meter.CloseEditor();
  DestroyWindow(top);
  return {cpu / wall * 100.0, frames > 0 ? cpu / frames * 1e6 : 0.0, frames, wall};
}

}  // namespace

int main() {
  const Cost offscreen = Offscreen(3.0);
  const Cost window = Window(3.0);
  if (window.frames == 0) {
    std::printf("the editor did not open a window\n");
    return 1;
  }
  std::printf("%-22s %8s %8s %12s\n", "back end", "frames/s", "cpu %", "cpu/frame us");
  for (const auto& [name, cost] : {std::pair{"offscreen", offscreen}, std::pair{"win32 (wine)", window}})
    std::printf("%-22s %8.1f %8.2f %12.1f\n", name, cost.frames / cost.seconds, cost.cpuPercent, cost.frameUs);
  std::printf("ratio to offscreen     %8.2f (cpu per frame)\n", window.frameUs / offscreen.frameUs);
  return 0;
}
