#include "platform/graphics/win/WinChildWindow.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// The class of windows whose opener named none.
constexpr wchar_t kGenericClassName[] = L"IGraphicsWinChild";
constexpr UINT kTickMessage = WM_APP + 0x4B;  // posted by the tick thread
constexpr UINT_PTR kTimerId = 1;

HINSTANCE gModuleInstance = nullptr;
bool gTickThreadAllowed = true;
std::mutex gClassMutex;
// The registered classes and how many open windows use each.
struct ClassUse {
  std::wstring name;
  HINSTANCE instance;
  int users;
};
std::vector<ClassUse> gClasses;

// System entry points that older systems or wine lack are looked up at run time: a static import
// of any of them would stop the DLL from loading there.
template <typename Fn>
Fn LoadProc(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) return nullptr;
  FARPROC proc = GetProcAddress(handle, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(proc));
  std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// The display driver's vertical-blank wait (gdi32, Windows 8 and later).
struct KmtOpenAdapterFromHdc {
  HDC hDc;
  UINT hAdapter;
  LUID adapterLuid;
  UINT vidPnSourceId;
};
struct KmtWaitForVerticalBlankEvent {
  UINT hAdapter;
  UINT hDevice;
  UINT vidPnSourceId;
};
struct KmtCloseAdapter {
  UINT hAdapter;
};
using KmtOpenAdapterFromHdcFn = LONG(APIENTRY*)(KmtOpenAdapterFromHdc*);
using KmtWaitForVerticalBlankEventFn = LONG(APIENTRY*)(const KmtWaitForVerticalBlankEvent*);
using KmtCloseAdapterFn = LONG(APIENTRY*)(const KmtCloseAdapter*);

class VerticalBlank {
 public:
  // Opens the adapter that drives the monitor the window is on; leaves the object unusable
  // when the system has no such wait.
  explicit VerticalBlank(HWND wnd) {
    auto open = LoadProc<KmtOpenAdapterFromHdcFn>(L"gdi32.dll", "D3DKMTOpenAdapterFromHdc");
    mWait = LoadProc<KmtWaitForVerticalBlankEventFn>(L"gdi32.dll", "D3DKMTWaitForVerticalBlankEvent");
    mClose = LoadProc<KmtCloseAdapterFn>(L"gdi32.dll", "D3DKMTCloseAdapter");
    if (!open || !mWait || !mClose) return;
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(wnd, MONITOR_DEFAULTTOPRIMARY), &info)) return;
    HDC dc = CreateDCW(info.szDevice, info.szDevice, nullptr, nullptr);
    if (!dc) return;
    KmtOpenAdapterFromHdc request{};
    request.hDc = dc;
    if (open(&request) == 0) {
      mAdapter = request.hAdapter;
      mSource = request.vidPnSourceId;
      mOpen = true;
    }
    DeleteDC(dc);
  }
  ~VerticalBlank() {
    if (mOpen) {
      KmtCloseAdapter request{mAdapter};
      mClose(&request);
    }
  }
  VerticalBlank(const VerticalBlank&) = delete;
  VerticalBlank& operator=(const VerticalBlank&) = delete;

  bool Usable() const { return mOpen; }
  bool Wait() const {
    KmtWaitForVerticalBlankEvent request{mAdapter, 0, mSource};
    return mWait(&request) == 0;
  }

 private:
  KmtWaitForVerticalBlankEventFn mWait = nullptr;
  KmtCloseAdapterFn mClose = nullptr;
  UINT mAdapter = 0;
  UINT mSource = 0;
  bool mOpen = false;
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LRESULT CALLBACK WindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<WinChildWindow*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
  if (!window || window->GetHandle() != wnd) return DefWindowProcW(wnd, message, wParam, lParam);
  return window->HandleMessage(message, wParam, lParam);
}

bool AcquireWindowClass(const std::wstring& name, HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  for (ClassUse& use : gClasses) {
    if (use.name == name && use.instance == instance) {
      ++use.users;
      return true;
    }
  }
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;  // the second press of a double-click arrives as a double-click
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = name.c_str();
  if (!RegisterClassW(&wc)) return false;
  gClasses.push_back({name, instance, 1});
  return true;
}

void ReleaseWindowClass(const std::wstring& name, HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(gClassMutex);
  for (auto it = gClasses.begin(); it != gClasses.end(); ++it) {
    if (it->name == name && it->instance == instance) {
      if (--it->users == 0) {
        UnregisterClassW(name.c_str(), instance);
        gClasses.erase(it);
      }
      return;
    }
  }
}

std::wstring Widen(const char* text) {
  if (!text || !*text) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

// The tick thread's state. It waits for the display's vertical blank, or on a 16 ms waitable
// timer where that wait is missing (wine) or fails, and posts one tick message at a time: while a
// tick is queued and not yet handled, it posts none, so the window only ever handles the newest.
// While the window is hidden it sleeps on an event and costs nothing.
struct WinChildWindow::TickThread {
  HWND wnd = nullptr;
  HANDLE thread = nullptr;
  HANDLE quit = nullptr;   // manual reset
  HANDLE wake = nullptr;   // auto reset: the window became visible
  HANDLE timer = nullptr;  // periodic waitable timer, the fallback pacing
  int intervalMs = 16;
  std::atomic<bool> tickPending{false};
  std::atomic<bool> visible{true};
  std::atomic<Pacing>* pacing = nullptr;

  void StartTimer() const {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(intervalMs) * 10000;
    SetWaitableTimer(timer, &due, intervalMs, nullptr, nullptr, FALSE);
  }

  void Run() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    VerticalBlank vblank(wnd);
    bool useVBlank = vblank.Usable();
    pacing->store(useVBlank ? Pacing::VerticalBlank : Pacing::WaitableTimer);
    bool timerRunning = false;
    int quickReturns = 0;
    for (;;) {
      if (!visible.load()) {
        if (timerRunning) CancelWaitableTimer(timer);
        timerRunning = false;
        HANDLE waits[2] = {quit, wake};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
        continue;
      }
      if (useVBlank) {
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        const bool waited = vblank.Wait();
        QueryPerformanceCounter(&after);
        // A wait that fails or keeps returning at once (display off, driver without the event)
        // would make this a busy loop: drop to the timer for good.
        quickReturns = Seconds(before, after) < 0.002 ? quickReturns + 1 : 0;
        if (!waited || quickReturns > 8) {
          useVBlank = false;
          pacing->store(Pacing::WaitableTimer);
          continue;
        }
        if (WaitForSingleObject(quit, 0) == WAIT_OBJECT_0) break;
      } else {
        if (!timerRunning) StartTimer();
        timerRunning = true;
        HANDLE waits[2] = {quit, timer};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
      }
      if (!tickPending.exchange(true) && !PostMessageW(wnd, kTickMessage, 0, 0)) tickPending.store(false);
    }
    if (timerRunning) CancelWaitableTimer(timer);
  }

  static DWORD WINAPI Entry(void* self) {
    static_cast<TickThread*>(self)->Run();
    return 0;
  }
};

void WinChildWindow::SetModuleInstance(void* instance) { gModuleInstance = static_cast<HINSTANCE>(instance); }

void WinChildWindow::SetTickThreadAllowed(bool allowed) { gTickThreadAllowed = allowed; }

void* WinChildWindow::GetModuleInstance() {
  if (gModuleInstance) return gModuleInstance;
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&WindowProc), &self);
  return self;
}

WinChildWindow::WinChildWindow(IWindowClient& client) : mClient(client), mClassName(kGenericClassName) {}

void WinChildWindow::SetClassName(const char* name) {
  const std::wstring wide = Widen(name);
  mClassName = wide.empty() ? std::wstring(kGenericClassName) : wide;
}

WinChildWindow::~WinChildWindow() { Close(); }

void* WinChildWindow::Open(void* parent, int width, int height, int fps) {
  if (mWnd || !parent || !IsWindow(static_cast<HWND>(parent))) return nullptr;
  auto instance = static_cast<HINSTANCE>(GetModuleInstance());
  if (!AcquireWindowClass(mClassName, instance)) return nullptr;
  mWidth = width;
  mHeight = height;
  mFPS = fps > 0 ? fps : 60;
  mDpiScale = 0.0f;
  mTicks = 0;
  // WM_NCCREATE stores `this`; the handle is known from the first message on.
  HWND wnd = CreateWindowExW(0, mClassName.c_str(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                             0, width, height, static_cast<HWND>(parent), nullptr, instance, this);
  if (!wnd) {
    ReleaseWindowClass(mClassName, instance);
    return nullptr;
  }
  mWnd = wnd;
  mClassInstance = instance;
  mRegisteredClass = mClassName;
  mVisible = false;
  StartTicks();
  UpdateVisibility();
  return mWnd;
}

void WinChildWindow::Close() {
  if (!mWnd) return;
  StopTicks();
  HWND wnd = static_cast<HWND>(mWnd);
  if (GetCapture() == wnd) ReleaseCapture();
  DestroyWindow(wnd);
  FreeBackBuffer();
  mWnd = nullptr;
  mVisible = false;
  ReleaseWindowClass(mRegisteredClass, static_cast<HINSTANCE>(mClassInstance));
}

void WinChildWindow::Resize(int width, int height) {
  mWidth = width;
  mHeight = height;
  if (mWnd)
    SetWindowPos(static_cast<HWND>(mWnd), nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

float WinChildWindow::ReadDpiScale() const {
  HWND wnd = static_cast<HWND>(mWnd);
  static const auto getDpiForWindow = LoadProc<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  UINT dpi = 0;
  if (getDpiForWindow && wnd) dpi = getDpiForWindow(wnd);
  if (dpi == 0) {
    HDC dc = GetDC(wnd);
    dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
    ReleaseDC(wnd, dc);
  }
  return dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

void WinChildWindow::StartTicks() {
  auto* state = new TickThread;
  state->wnd = static_cast<HWND>(mWnd);
  state->intervalMs = std::max(1, 1000 / mFPS);
  state->pacing = &mPacing;
  state->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  state->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  state->visible.store(false);
  if (gTickThreadAllowed && state->quit && state->wake && state->timer)
    state->thread = CreateThread(nullptr, 0, &TickThread::Entry, state, 0, nullptr);
  if (state->thread) {
    mThread = state;
    return;
  }
  for (HANDLE h : {state->quit, state->wake, state->timer})
    if (h) CloseHandle(h);
  delete state;
  // No thread to be had: a window timer every floor(1000 / fps) ms, or 15 ms when that is below 20.
  mPacing.store(Pacing::WindowTimer);
}

void WinChildWindow::StopTicks() {
  if (mThread) {
    SetEvent(mThread->quit);
    WaitForSingleObject(mThread->thread, INFINITE);
    for (HANDLE h : {mThread->thread, mThread->quit, mThread->wake, mThread->timer}) CloseHandle(h);
    delete mThread;
    mThread = nullptr;
  }
  if (mTimerRunning) KillTimer(static_cast<HWND>(mWnd), kTimerId);
  mTimerRunning = false;
  mPacing.store(Pacing::None);
}

void WinChildWindow::UpdateVisibility() {
  HWND wnd = static_cast<HWND>(mWnd);
  const bool visible = wnd && IsWindowVisible(wnd) && !IsIconic(GetAncestor(wnd, GA_ROOT));
  if (visible == mVisible) return;
  mVisible = visible;
  if (mThread) {
    mThread->visible.store(visible);
    if (visible) SetEvent(mThread->wake);
  } else if (mPacing.load() == Pacing::WindowTimer) {
    if (visible) {
      const UINT interval = 1000u / static_cast<UINT>(mFPS);
      SetTimer(wnd, kTimerId, interval < 20 ? 15 : interval, nullptr);
    } else {
      KillTimer(wnd, kTimerId);
    }
    mTimerRunning = visible;
  }
}

void WinChildWindow::Tick() {
  if (mThread) mThread->tickPending.store(false);
  UpdateVisibility();
  if (!mVisible) return;
  HWND wnd = static_cast<HWND>(mWnd);
  // The DPI is not re-read while the mouse is captured, so a press is never rescaled under it.
  if (GetCapture() != wnd) {
    const float scale = ReadDpiScale();
    if (scale != mDpiScale) {
      mDpiScale = scale;
      mClient.OnWindowScale(scale);
    }
  }
  mChanged.clear();
  mClient.OnWindowTick(mChanged);
  ++mTicks;
  for (const DeviceRect& r : mChanged) {
    RECT rc{r.L, r.T, r.R, r.B};
    InvalidateRect(wnd, &rc, FALSE);
  }
  if (!mChanged.empty()) UpdateWindow(wnd);
}

// Presenting: the frame comes from our own rasteriser as plain pixels, so GDI copies the changed
// regions straight to the window: their rows go into a DIB section and BitBlt puts them on the
// screen. That works on every Windows machine, with any driver and under wine, where a WGL child
// window stays black; a GL context would only add a texture upload for pixels that are already
// finished. (BitBlt from a DIB section rather than StretchDIBits from memory: the latter counts
// the source rectangle of a top-down image from the bottom, and its fast paths vary by driver.)
bool WinChildWindow::EnsureBackBuffer(int width, int height) {
  if (mBackBitmap && width == mBackWidth && height == mBackHeight) return true;
  FreeBackBuffer();
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!bitmap || !dc || !bits) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return false;
  }
  mOldBitmap = SelectObject(dc, bitmap);
  mBackDC = dc;
  mBackBitmap = bitmap;
  mBackPixels = static_cast<uint32_t*>(bits);
  mBackWidth = width;
  mBackHeight = height;
  return true;
}

void WinChildWindow::FreeBackBuffer() {
  if (mBackDC) {
    SelectObject(static_cast<HDC>(mBackDC), static_cast<HGDIOBJ>(mOldBitmap));
    DeleteDC(static_cast<HDC>(mBackDC));
  }
  if (mBackBitmap) DeleteObject(static_cast<HBITMAP>(mBackBitmap));
  mBackDC = mBackBitmap = mOldBitmap = nullptr;
  mBackPixels = nullptr;
  mBackWidth = mBackHeight = 0;
}

void WinChildWindow::Paint() {
  HWND wnd = static_cast<HWND>(mWnd);
  const PixelSurface surface = mClient.GetWindowSurface();
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const bool hasRegion = region && GetUpdateRgn(wnd, region, FALSE) > NULLREGION;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(wnd, &ps);
  const int width = surface.pixels ? surface.width : 0, height = surface.pixels ? surface.height : 0;
  RECT box{};
  if (dc && hasRegion && GetRgnBox(region, &box) > NULLREGION && (box.right > width || box.bottom > height)) {
    // A host may size the window beyond the frame: what it asks to be painted there gets the
    // client's background, the rest of the region is the frame's to present. (A frame's own
    // changes never reach beyond it, so the ticks' paints skip this.)
    HRGN frame = CreateRectRgn(0, 0, width, height);
    HRGN beyond = CreateRectRgn(0, 0, 0, 0);
    if (frame && beyond && CombineRgn(beyond, region, frame, RGN_DIFF) > NULLREGION) {
      const uint32_t rgb = mClient.GetWindowBackground();
      if (HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFFu, (rgb >> 8) & 0xFFu, rgb & 0xFFu))) {
        FillRgn(dc, beyond, brush);
        DeleteObject(brush);
      }
    }
    if (frame) CombineRgn(region, region, frame, RGN_AND);
    for (HRGN r : {frame, beyond})
      if (r) DeleteObject(r);
  }
  if (dc && surface.pixels && hasRegion && EnsureBackBuffer(surface.width, surface.height)) {
    const DWORD bytes = GetRegionData(region, 0, nullptr);
    if (bytes > mRegionData.size()) mRegionData.resize(bytes);
    auto* data = reinterpret_cast<RGNDATA*>(mRegionData.data());
    if (bytes > 0 && GetRegionData(region, bytes, data) == bytes) {
      const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
      GdiFlush();  // GDI is done with the bitmap before its memory is written
      for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        const int l = std::max(0, static_cast<int>(rects[i].left));
        const int t = std::max(0, static_cast<int>(rects[i].top));
        const int r = std::min(surface.width, static_cast<int>(rects[i].right));
        const int b = std::min(surface.height, static_cast<int>(rects[i].bottom));
        for (int y = t; y < b; ++y)
          std::memcpy(mBackPixels + static_cast<size_t>(y) * mBackWidth + l,
                      surface.pixels + static_cast<size_t>(y) * surface.stride + l,
                      static_cast<size_t>(std::max(0, r - l)) * sizeof(uint32_t));
      }
      for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        const RECT& rc = rects[i];
        BitBlt(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, static_cast<HDC>(mBackDC), rc.left, rc.top,
               SRCCOPY);
      }
    }
  }
  EndPaint(wnd, &ps);
  if (region) DeleteObject(region);
}

void WinChildWindow::Press(unsigned message, uintptr_t wParam, intptr_t lParam) {
  IMouseMod mod;
  mod.L = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
  mod.R = message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK;
  mod.S = (wParam & MK_SHIFT) != 0;
  mod.C = (wParam & MK_CONTROL) != 0;
  mod.A = GetKeyState(VK_MENU) < 0;
  const bool doubleClick = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
  SetCapture(static_cast<HWND>(mWnd));
  mClient.OnWindowMouseDown(static_cast<float>(GET_X_LPARAM(lParam)), static_cast<float>(GET_Y_LPARAM(lParam)), mod,
                            doubleClick);
}

intptr_t WinChildWindow::HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  HWND wnd = static_cast<HWND>(mWnd);
  switch (message) {
    case kTickMessage:
    case WM_TIMER: Tick(); return 0;
    case WM_PAINT:
      UpdateVisibility();  // uncovering or restoring a window paints it: wake the ticks
      Paint();
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      // Also when the host destroys its parent before removing the view: no more ticks for a
      // window that is gone.
      StopTicks();
      break;
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGED: UpdateVisibility(); break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: Press(message, wParam, lParam); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture() == wnd) ReleaseCapture();
      return 0;
    default: break;
  }
  return DefWindowProcW(wnd, message, wParam, lParam);
}

}  // namespace kelvane
