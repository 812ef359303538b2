// The Win32 window back end on its own, under wine: a top-level window holds our child window,
// whose client draws a known pattern with one moving band. The driver (window_test.py) reads
// this program's status lines, takes screenshots of the X display and sends commands on stdin.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/win/WinChildWindow.h"

namespace {

using kelvane::DeviceRect;
using kelvane::IMouseMod;
using kelvane::PixelSurface;

constexpr int kWidth = 260;
constexpr int kHeight = 820;

// Left half red, right half blue; a green band 40 px high moves down by 40 px on every press.
class PatternClient : public kelvane::IWindowClient {
 public:
  PatternClient() : mPixels(static_cast<size_t>(kWidth) * kHeight, 0) { Render(); }

  void OnWindowTick(std::vector<DeviceRect>& changed) override {
    ++ticks;
    if (mDirty) {
      Render();
      changed.push_back({0, 0, kWidth, kHeight});
      mDirty = false;
    }
  }
  PixelSurface GetWindowSurface() const override { return {mPixels.data(), kWidth, kHeight, kWidth}; }
  void OnWindowMouseDown(float x, float y, const IMouseMod& mod, bool doubleClick) override {
    if (doubleClick) {
      ++doubleClicks;
    } else {
      ++presses;
      mBand = (mBand + 1) % (kHeight / 40);
      mDirty = true;
    }
    lastX = x;
    lastY = y;
    lastRight = mod.R;
  }
  void OnWindowScale(float scale) override { lastScale = scale; }

  int ticks = 0, presses = 0, doubleClicks = 0;
  float lastX = -1, lastY = -1, lastScale = 0;
  bool lastRight = false;

 private:
  void Render() {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t c = x < kWidth / 2 ? 0x00FF0000u : 0x000000FFu;
        if (y >= mBand * 40 && y < mBand * 40 + 40) c = 0x0000FF00u;
        mPixels[static_cast<size_t>(y) * kWidth + x] = c;
      }
  }
  std::vector<uint32_t> mPixels;
  int mBand = 0;
  bool mDirty = true;
};

const char* PacingName(kelvane::WinChildWindow::Pacing p) {
  switch (p) {
    case kelvane::WinChildWindow::Pacing::VerticalBlank: return "vblank";
    case kelvane::WinChildWindow::Pacing::WaitableTimer: return "timer";
    case kelvane::WinChildWindow::Pacing::WindowTimer: return "window-timer";
    default: return "none";
  }
}

void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(end - now) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
  }
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"KelvaneSmokeHost";
  RegisterClassW(&wc);
  RECT frame{0, 0, kWidth, kHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND top = CreateWindowW(wc.lpszClassName, L"Kelvane smoke", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
  Pump(300);

  PatternClient client;
  kelvane::WinChildWindow window(client);
  HWND child = static_cast<HWND>(window.Open(top, kWidth, kHeight, 60));
  if (!child) {
    std::printf("FAIL open\n");
    return 1;
  }
  Pump(500);
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  std::printf("OPEN x=%ld y=%ld w=%d h=%d pacing=%s ticks=%d scale=%.2f\n", origin.x, origin.y, kWidth, kHeight,
              PacingName(window.GetPacing()), client.ticks, static_cast<double>(client.lastScale));

  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string cmd(line);
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
    if (cmd == "quit") break;
    if (cmd.rfind("pump ", 0) == 0) {
      Pump(static_cast<DWORD>(std::atoi(cmd.c_str() + 5)));
    } else if (cmd.rfind("press ", 0) == 0 || cmd.rfind("rpress ", 0) == 0 || cmd.rfind("dbl ", 0) == 0) {
      int x = 0, y = 0;
      const bool right = cmd[0] == 'r', dbl = cmd[0] == 'd';
      std::sscanf(cmd.c_str() + cmd.find(' ') + 1, "%d %d", &x, &y);
      const LPARAM at = MAKELPARAM(x, y);
      PostMessageW(child, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
      PostMessageW(child, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
      if (dbl) {
        PostMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageW(child, WM_LBUTTONUP, 0, at);
      }
      Pump(200);
    } else if (cmd == "hide") {
      ShowWindow(top, SW_HIDE);
      Pump(100);
    } else if (cmd == "show") {
      ShowWindow(top, SW_SHOW);
      Pump(100);
    } else if (cmd == "reopen") {
      window.Close();
      if (!window.Open(top, kWidth, kHeight, 60)) {
        std::printf("FAIL reopen\n");
        return 1;
      }
      child = static_cast<HWND>(window.GetHandle());
    }
    std::printf("STATE ticks=%d presses=%d dbl=%d x=%.1f y=%.1f right=%d pacing=%s\n", client.ticks, client.presses,
                client.doubleClicks, static_cast<double>(client.lastX), static_cast<double>(client.lastY),
                client.lastRight ? 1 : 0, PacingName(window.GetPacing()));
  }
  window.Close();
  DestroyWindow(top);
  return 0;
}
