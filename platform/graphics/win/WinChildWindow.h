#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/graphics/IWindowClient.h"

namespace kelvane {

// A Win32 child window of the host's parent that shows a client's pixels, paces its frames and
// passes presses on. Everything here runs on the thread that opened the window, except the tick
// thread, which only waits and posts.
class WinChildWindow {
 public:
  // The module instance handle the window class is registered with (recorded when the module was
  // attached to the process). Without one, the module holding this code is looked up.
  static void SetModuleInstance(void* instance);
  static void* GetModuleInstance();
  // Tests: open later windows without a tick thread, as where none can be had, so that they
  // run on the window-timer fallback.
  static void SetTickThreadAllowed(bool allowed);

  explicit WinChildWindow(IWindowClient& client);
  // The window class later windows are made of (UTF-8); empty or null: a generic one. The opener
  // names it after its product, so that two plug-ins built on this code never share a class.
  void SetClassName(const char* name);
  ~WinChildWindow();
  WinChildWindow(const WinChildWindow&) = delete;
  WinChildWindow& operator=(const WinChildWindow&) = delete;

  // Opens a child window of `parent` (an HWND) of the given device size; returns the new HWND,
  // or null when it cannot be made.
  void* Open(void* parent, int width, int height, int fps);
  void Close();
  bool IsOpen() const { return mWnd != nullptr; }
  void* GetHandle() const { return mWnd; }
  void Resize(int width, int height);

  // Current display DPI of the window / 96 (1 when it cannot be read).
  float ReadDpiScale() const;

  // How the ticks are made, for tests and benchmarks.
  enum class Pacing { None, VerticalBlank, WaitableTimer, WindowTimer };
  Pacing GetPacing() const { return mPacing.load(); }
  int GetTickCount() const { return mTicks; }

  // Window procedure entry; public for the C callback only.
  intptr_t HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  struct TickThread;

  void Tick();
  void Paint();
  bool EnsureBackBuffer(int width, int height);
  void FreeBackBuffer();
  void Press(unsigned message, uintptr_t wParam, intptr_t lParam);
  void UpdateVisibility();
  void StartTicks();
  void StopTicks();

  IWindowClient& mClient;
  std::wstring mClassName;
  std::wstring mRegisteredClass;   // the class the open window was made of
  void* mClassInstance = nullptr;  // and the instance it was registered with
  void* mWnd = nullptr;            // HWND
  int mWidth = 0;
  int mHeight = 0;
  int mFPS = 60;
  int mTicks = 0;
  float mDpiScale = 0.0f;  // last DPI scale read; 0 before the first read
  bool mVisible = false;
  bool mTimerRunning = false;
  std::atomic<Pacing> mPacing{Pacing::None};
  TickThread* mThread = nullptr;
  std::vector<DeviceRect> mChanged;
  std::vector<unsigned char> mRegionData;
  // The presented pixels as a GDI DIB section, selected into a memory DC for BitBlt.
  void* mBackDC = nullptr;      // HDC
  void* mBackBitmap = nullptr;  // HBITMAP
  void* mOldBitmap = nullptr;   // HGDIOBJ
  uint32_t* mBackPixels = nullptr;
  int mBackWidth = 0;
  int mBackHeight = 0;
};

}  // namespace kelvane
