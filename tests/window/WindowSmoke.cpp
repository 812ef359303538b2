// The Win32 window back end under wine: a top-level window holds the child window of an
// IGraphicsWin whose one control draws a known pattern with one moving band. The driver (window_test.py) reads
// this program's status lines, takes screenshots of the X display and sends commands on stdin.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/win/IGraphicsWin.h"
#include "tests/window/Win32Pump.h"

namespace {

using kelvane::testing::Pump;

using kelvane::IMouseMod;

// Puts a child window with a drawn test pattern into a plain top-level window, then reads commands
// from stdin and prints the counters after each. A press reaches BandControl, which records it and
// moves its band, so both the status line and a screenshot show the effect. CountingGraphics adds
// the number of frame ticks. Window messages are handled on main's thread inside Pump, so posted
// input takes effect only there.
constexpr int kWidth = 260;
constexpr int kHeight = 820;

// Left half red, right half blue; a green band 40 px high moves down by 40 px on every press.
class BandControl : public kelvane::IControl {
 public:
  BandControl() : IControl(kelvane::IRECT(0, 0, kWidth, kHeight)) {}
  void Draw(kelvane::IGraphics& g) override {
    g.FillRect(kelvane::IColor(255, 255, 0, 0), kelvane::IRECT(0, 0, kWidth / 2, kHeight));
    g.FillRect(kelvane::IColor(255, 0, 0, 255), kelvane::IRECT(kWidth / 2, 0, kWidth, kHeight));
    const float top = static_cast<float>(mBand * 40);
    g.FillRect(kelvane::IColor(255, 0, 255, 0), kelvane::IRECT(0, top, kWidth, top + 40));
  }
  void OnMouseDown(float x, float y, const IMouseMod& mod) override {
    ++presses;
    // 820 / 40 is 20 in whole numbers, so mBand runs from 0 to 19 and wraps. The lowest band spans
    // 760 to 800; the last 20 pixels never turn green.
    mBand = (mBand + 1) % (kHeight / 40);
    lastX = x;
    lastY = y;
    lastRight = mod.R;
    SetDirty(false);
  }
  void OnMouseDblClick(float x, float y, const IMouseMod&) override {
    // Counted apart from presses, and the band stays where it is, so a screenshot shows no change
    // from a double click alone.
    ++doubleClicks;
    lastX = x;
    lastY = y;
  }

  int presses = 0, doubleClicks = 0;
  float lastX = -1, lastY = -1;
  bool lastRight = false;

 private:
  int mBand = 0;
};

// Counts the ticks that reach the frame loop.
class CountingGraphics : public kelvane::IGraphicsWin {
 public:
  CountingGraphics() : IGraphicsWin(nullptr, kWidth, kHeight, 60, 1.0f) {}
  int ticks = 0;

 protected:
  float ReadScreenScale() override {
    // ReadScreenScale serves as the probe: the count rises by one per call, so it equals the ticks
    // only while the frame loop asks for the scale once a tick.
    ++ticks;
    return IGraphicsWin::ReadScreenScale();
  }
};

const char* PacingName(kelvane::WinChildWindow::Pacing p) {
  switch (p) {
    case kelvane::WinChildWindow::Pacing::VerticalBlank: return "vblank";
    case kelvane::WinChildWindow::Pacing::WaitableTimer: return "timer";
    case kelvane::WinChildWindow::Pacing::WindowTimer: return "window-timer";
    default: return "none";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so the driver gets each status line at once even through a pipe.
  setvbuf(stdout, nullptr, _IONBF, 0);
  // Applied before the first graphics object exists, so that the first window is opened with this
  // setting too.
  if (argc > 1 && std::strcmp(argv[1], "--window-timer") == 0) kelvane::WinChildWindow::SetTickThreadAllowed(false);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = L"KelvaneSmokeHost";
  RegisterClassW(&wc);
  RECT frame{0, 0, kWidth, kHeight};
  // Grows the rectangle by the borders and title bar, so that the client area comes out as 260 by
  // 820.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND top = CreateWindowW(wc.lpszClassName, L"Kelvane smoke", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
  Pump(300);

  auto graphics = std::make_unique<CountingGraphics>();
  auto* control = new BandControl;
  // main keeps the raw pointer only to read the counters and never deletes it; it has to be
  // replaced together with the graphics object, as reopen does.
  graphics->AttachControl(control);
  HWND child = static_cast<HWND>(graphics->OpenWindow(top));
  if (!child) {
    std::printf("FAIL open\n");
    return 1;
  }
  Pump(500);
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  std::printf("OPEN x=%ld y=%ld w=%d h=%d pacing=%s ticks=%d scale=%.2f\n", origin.x, origin.y, kWidth, kHeight,
              PacingName(graphics->GetChildWindow().GetPacing()), graphics->ticks,
              static_cast<double>(graphics->GetScreenScale()));

  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string cmd(line);
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r')) cmd.pop_back();
    if (cmd == "quit") break;
    if (cmd.rfind("pump ", 0) == 0) {
      Pump(static_cast<DWORD>(std::atoi(cmd.c_str() + 5)));
    } else if (cmd.rfind("press ", 0) == 0 || cmd.rfind("rpress ", 0) == 0 || cmd.rfind("mpress ", 0) == 0 ||
               cmd.rfind("dbl ", 0) == 0) {
      int x = 0, y = 0;
      const bool right = cmd[0] == 'r', middle = cmd[0] == 'm', dbl = cmd[0] == 'd';
      std::sscanf(cmd.c_str() + cmd.find(' ') + 1, "%d %d", &x, &y);
      const LPARAM at = MAKELPARAM(x, y);
      const UINT down = right ? WM_RBUTTONDOWN : middle ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      const UINT up = right ? WM_RBUTTONUP : middle ? WM_MBUTTONUP : WM_LBUTTONUP;
      // Posted rather than sent, so the input passes through the message queue and is handled in
      // the Pump below. The coordinates are relative to the child's client area.
      PostMessageW(child, down, right ? MK_RBUTTON : middle ? MK_MBUTTON : MK_LBUTTON, at);
      PostMessageW(child, up, 0, at);
      if (dbl) {
        // Windows reports a double click as down, up, double-click, up; the second press does not
        // arrive as a plain button-down.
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
    } else if (cmd.rfind("scale ", 0) == 0) {
      graphics->SetScreenScale(static_cast<float>(std::atof(cmd.c_str() + 6)));
      Pump(200);
    } else if (cmd == "destroyparent") {
      // The host destroys its window (and ours with it) before closing the editor.
      DestroyWindow(top);
      // Cleared so that the teardown at the end does not destroy the window a second time.
      top = nullptr;
      Pump(100);
    } else if (cmd == "reopen") {
      // A new graphics object for every opening, as the editor does.
      graphics->CloseWindow();
      // The counters start from zero again, since ticks and presses live in the objects being
      // replaced.
      graphics = std::make_unique<CountingGraphics>();
      control = new BandControl;
      graphics->AttachControl(control);
      child = static_cast<HWND>(graphics->OpenWindow(top));
      if (!child) {
        std::printf("FAIL reopen\n");
        return 1;
      }
    }
    // Stays zero if GetClientRect fails, as it does after destroyparent, when child names a window
    // that is gone.
    RECT client{0, 0, 0, 0};
    GetClientRect(child, &client);
    std::printf("STATE ticks=%d presses=%d dbl=%d x=%.1f y=%.1f right=%d pacing=%s w=%ld h=%ld\n", graphics->ticks,
                control->presses, control->doubleClicks, static_cast<double>(control->lastX),
                static_cast<double>(control->lastY), control->lastRight ? 1 : 0,
                PacingName(graphics->GetChildWindow().GetPacing()), client.right, client.bottom);
  }
  graphics.reset();
  if (top) DestroyWindow(top);
  return 0;
}
