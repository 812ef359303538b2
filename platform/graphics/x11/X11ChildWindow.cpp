#include "platform/graphics/x11/X11ChildWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

constexpr unsigned long kDoubleClickMs = 400;  // the usual desktop default
constexpr int kDoubleClickSlop = 4;            // device pixels between the two presses
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

Display* Dpy(void* display) { return static_cast<Display*>(display); }

bool gSharedMemoryAllowed = true;

// X errors go to one process-wide handler, and Xlib's default one ends the process: a host
// that hands over a window id that is gone (or was never valid) must not take the host down.
// While our windows exist, errors on our own connections are noted here and the rest is
// passed on to whichever handler was installed before.
struct ErrorTrap {
  std::mutex mutex;
  XErrorHandler previous = nullptr;
  bool installed = false;
  std::vector<std::pair<Display*, int>> displays;  // our connections and their last error code
};

ErrorTrap& Trap() {
  static ErrorTrap trap;
  return trap;
}

int OnXError(Display* display, XErrorEvent* error) {
  ErrorTrap& trap = Trap();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(trap.mutex);
    for (auto& [ours, code] : trap.displays) {
      if (ours == display) {
        code = error->error_code;
        return 0;
      }
    }
    previous = trap.previous;
  }
  return previous ? previous(display, error) : 0;
}

void TrapErrors(Display* display) {
  ErrorTrap& trap = Trap();
  std::lock_guard<std::mutex> lock(trap.mutex);
  trap.displays.emplace_back(display, 0);
  if (!trap.installed) {
    trap.previous = XSetErrorHandler(OnXError);
    trap.installed = true;
  }
}

void UntrapErrors(Display* display) {
  ErrorTrap& trap = Trap();
  std::lock_guard<std::mutex> lock(trap.mutex);
  std::erase_if(trap.displays, [display](const auto& entry) { return entry.first == display; });
  if (trap.displays.empty() && trap.installed) {
    // Put the previous handler back unless someone installed another after us.
    XErrorHandler current = XSetErrorHandler(trap.previous);
    if (current != OnXError) XSetErrorHandler(current);
    trap.installed = false;
  }
}

// The last error on our connection since the previous call, 0 when none.
int TakeError(Display* display) {
  ErrorTrap& trap = Trap();
  std::lock_guard<std::mutex> lock(trap.mutex);
  for (auto& [ours, code] : trap.displays) {
    if (ours == display) return std::exchange(code, 0);
  }
  return 0;
}

}  // namespace

// A shared-memory image the server reads the changed regions from (MIT-SHM, local servers).
struct X11ChildWindow::SharedImage {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
};

void X11ChildWindow::SetSharedMemoryAllowed(bool allowed) { gSharedMemoryAllowed = allowed; }

X11ChildWindow::X11ChildWindow(IWindowClient& client) : mClient(client) {}

X11ChildWindow::~X11ChildWindow() { Close(); }

bool X11ChildWindow::Open(unsigned long parent, int width, int height) {
  if (mDisplay || parent == 0 || width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  TrapErrors(display);
  // The parent must exist: asking for its attributes fails cleanly (trapped) when it does not.
  XWindowAttributes parentAttributes;
  if (!XGetWindowAttributes(display, static_cast<Window>(parent), &parentAttributes)) {
    UntrapErrors(display);
    XCloseDisplay(display);
    return false;
  }
  const int screen = DefaultScreen(display);
  // Our pixels are 0x00RRGGBB words: a 24-bit true-colour visual with its own colormap works
  // under any parent, whatever the parent's visual.
  XVisualInfo info{};
  if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) {
    UntrapErrors(display);
    XCloseDisplay(display);
    return false;
  }
  mColormap = XCreateColormap(display, static_cast<Window>(parent), info.visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = mColormap;
  attributes.border_pixel = 0;
  // Where a host makes the window larger than the frame, the server itself fills the rest with
  // the client's background (the frame stays top left), and growing keeps what is shown: only
  // the new area is exposed, and presenting never goes beyond the frame.
  attributes.background_pixel = mClient.GetWindowBackground();
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | VisibilityChangeMask;
  mWindow = XCreateWindow(display, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 24, InputOutput, info.visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWBitGravity | CWEventMask, &attributes);
  // Hosts that embed with XEmbed map the client when its info says so.
  const Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  long embed[2] = {kXEmbedVersion, kXEmbedMapped};
  XChangeProperty(display, mWindow, embedInfo, embedInfo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(embed),
                  2);
  mGC = XCreateGC(display, mWindow, 0, nullptr);
  mDisplay = display;
  mVisual = info.visual;
  mWidth = width;
  mHeight = height;
  mTicks = 0;
  mViewable = false;
  mObscured = false;
  mDestroyed = false;
  mLastButton = 0;
  mSharedMemory = gSharedMemoryAllowed && XShmQueryExtension(display);
  XMapWindow(display, mWindow);
  WatchAncestors();
  XSync(display, False);
  if (TakeError(display) != 0) {  // the parent went away while we were building
    Close();
    return false;
  }
  return true;
}

void X11ChildWindow::Close() {
  if (!mDisplay) return;
  Display* display = Dpy(mDisplay);
  DestroyImage();
  DestroySharedImage();
  XFreeGC(display, static_cast<GC>(mGC));
  if (!mDestroyed) XDestroyWindow(display, mWindow);
  XFreeColormap(display, mColormap);
  // Errors from requests still in flight (a parent destroyed before us) are ours to swallow.
  XSync(display, False);
  UntrapErrors(display);
  XCloseDisplay(display);
  mDisplay = nullptr;
  mGC = nullptr;
  mWindow = 0;
  mColormap = 0;
  mViewable = false;
}

// The window stops being viewable when any ancestor is unmapped, and X tells a window nothing
// about that: so the structure of every ancestor up to the root is watched as well.
void X11ChildWindow::WatchAncestors() {
  Display* display = Dpy(mDisplay);
  Window window = mWindow;
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == 0 || parent == root) break;
    XSelectInput(display, parent, StructureNotifyMask);
    window = parent;
  }
}

int X11ChildWindow::GetFd() const { return mDisplay ? ConnectionNumber(Dpy(mDisplay)) : -1; }

void X11ChildWindow::Resize(int width, int height) {
  mWidth = width;
  mHeight = height;
  if (!mDisplay) return;
  XResizeWindow(Dpy(mDisplay), mWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(Dpy(mDisplay));
}

void X11ChildWindow::OnFdReadable() {
  if (!mDisplay) return;
  Display* display = Dpy(mDisplay);
  // Round trips (attributes, a sync after presenting) read events into Xlib's queue without
  // the descriptor becoming readable again: drain until the queue is empty.
  for (int round = 0; round < 4 && XPending(display) > 0; ++round) DrainEvents();
}

void X11ChildWindow::DrainEvents() {
  Display* display = Dpy(mDisplay);
  mExposed.clear();
  bool recheck = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.xany.window != mWindow) {
      // An ancestor was mapped, unmapped or moved elsewhere in the tree.
      if (event.type == ReparentNotify) WatchAncestors();
      recheck = recheck || event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify;
      continue;
    }
    switch (event.type) {
      case Expose:
        mExposed.push_back({event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                            event.xexpose.y + event.xexpose.height});
        break;
      case MapNotify:
      case UnmapNotify:
      case ReparentNotify: recheck = true; break;
      case DestroyNotify:
        // The host destroyed its window, and ours with it, before removing the view.
        mDestroyed = true;
        break;
      case VisibilityNotify: mObscured = event.xvisibility.state == VisibilityFullyObscured; break;
      case ButtonPress:
        Press(static_cast<int>(event.xbutton.button), event.xbutton.x, event.xbutton.y, event.xbutton.state,
              event.xbutton.time);
        break;
      default: break;
    }
  }
  if (recheck && !mDestroyed) {
    XWindowAttributes attributes;
    mViewable = XGetWindowAttributes(display, mWindow, &attributes) && attributes.map_state == IsViewable;
  }
  if (mDestroyed) mViewable = false;
  if (!mExposed.empty()) Present(mExposed);
}

void X11ChildWindow::OnTimer() {
  if (!mDisplay) return;
  // A hidden or covered editor does no frame work; the exposure that shows it again repaints it.
  if (!IsShowing()) {
    OnFdReadable();
    if (!IsShowing()) return;
  }
  mChanged.clear();
  mClient.OnWindowTick(mChanged);
  ++mTicks;
  if (!mChanged.empty()) Present(mChanged);
  if (mDisplay && XQLength(Dpy(mDisplay)) > 0) OnFdReadable();
}

void X11ChildWindow::Press(int button, int x, int y, unsigned state, unsigned long time) {
  // Buttons 4 to 7 are the wheel; only the three real buttons press.
  if (button < Button1 || button > Button3) return;
  IMouseMod mod;
  mod.L = button == Button1;
  mod.R = button == Button3;
  mod.S = (state & ShiftMask) != 0;
  mod.C = (state & ControlMask) != 0;
  mod.A = (state & Mod1Mask) != 0;
  // X reports single presses only; the second quick press of the same button at the same place
  // is a double-click, and a third starts over.
  const bool doubleClick = !mLastWasDouble && mLastButton == static_cast<unsigned>(button) &&
                           time - mLastPressTime <= kDoubleClickMs && std::abs(x - mLastPressX) <= kDoubleClickSlop &&
                           std::abs(y - mLastPressY) <= kDoubleClickSlop;
  mLastButton = static_cast<unsigned>(button);
  mLastPressTime = time;
  mLastPressX = x;
  mLastPressY = y;
  mLastWasDouble = doubleClick;
  mClient.OnWindowMouseDown(static_cast<float>(x), static_cast<float>(y), mod, doubleClick);
}

bool X11ChildWindow::EnsureImage(const PixelSurface& surface) {
  auto* image = static_cast<XImage*>(mImage);
  if (image && mImagePixels == surface.pixels && image->width == surface.width && image->height == surface.height &&
      image->bytes_per_line == surface.stride * 4)
    return true;
  DestroyImage();
  if (!surface.pixels || surface.width <= 0 || surface.height <= 0) return false;
  // The image only points at the client's pixels; DestroyImage detaches them before freeing it.
  image =
      XCreateImage(Dpy(mDisplay), static_cast<Visual*>(mVisual), 24, ZPixmap, 0,
                   reinterpret_cast<char*>(const_cast<uint32_t*>(surface.pixels)), static_cast<unsigned>(surface.width),
                   static_cast<unsigned>(surface.height), 32, surface.stride * 4);
  if (!image) return false;
  image->byte_order = LSBFirst;  // the words are in this machine's order; Xlib swaps for the server
  mImage = image;
  mImagePixels = surface.pixels;
  return true;
}

void X11ChildWindow::DestroyImage() {
  if (auto* image = static_cast<XImage*>(mImage)) {
    image->data = nullptr;
    XDestroyImage(image);
  }
  mImage = nullptr;
  mImagePixels = nullptr;
}

bool X11ChildWindow::EnsureSharedImage(int width, int height) {
  if (mShared && mShared->image->width == width && mShared->image->height == height) return true;
  DestroySharedImage();
  if (!mSharedMemory || width <= 0 || height <= 0) return false;
  Display* display = Dpy(mDisplay);
  auto shared = std::make_unique<SharedImage>();
  XImage* image = XShmCreateImage(display, static_cast<Visual*>(mVisual), 24, ZPixmap, nullptr, &shared->info,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) {
    mSharedMemory = false;
    return false;
  }
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
  shared->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* address = shared->info.shmid >= 0 ? shmat(shared->info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (address == reinterpret_cast<void*>(-1)) {
    if (shared->info.shmid >= 0) shmctl(shared->info.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    mSharedMemory = false;
    return false;
  }
  shared->info.shmaddr = image->data = static_cast<char*>(address);
  shared->info.readOnly = False;
  const bool attached = XShmAttach(display, &shared->info);
  XSync(display, False);
  // Marked for removal now: the segment goes away once both sides have detached, even after a crash.
  shmctl(shared->info.shmid, IPC_RMID, nullptr);
  if (!attached || TakeError(display) != 0) {  // a server that cannot reach our memory
    shmdt(address);
    image->data = nullptr;
    XDestroyImage(image);
    mSharedMemory = false;
    return false;
  }
  shared->image = image;
  mShared = shared.release();
  return true;
}

void X11ChildWindow::DestroySharedImage() {
  if (!mShared) return;
  Display* display = Dpy(mDisplay);
  XShmDetach(display, &mShared->info);
  XSync(display, False);
  shmdt(mShared->info.shmaddr);
  mShared->image->data = nullptr;
  XDestroyImage(mShared->image);
  delete mShared;
  mShared = nullptr;
}

// Only the changed regions go to the server: through shared memory where the server offers it
// (the rows are copied in, the server reads them before the next frame writes), else each as
// one XPutImage from the client's pixels.
void X11ChildWindow::Present(const std::vector<DeviceRect>& rects) {
  const PixelSurface surface = mClient.GetWindowSurface();
  Display* display = Dpy(mDisplay);
  if (surface.pixels && EnsureSharedImage(surface.width, surface.height)) {
    XImage* image = mShared->image;
    for (const DeviceRect& r : rects) {
      const int l = std::max(0, r.L), t = std::max(0, r.T);
      const int right = std::min(surface.width, r.R), bottom = std::min(surface.height, r.B);
      if (right <= l || bottom <= t) continue;
      for (int y = t; y < bottom; ++y)
        std::memcpy(image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line) +
                        static_cast<size_t>(l) * 4,
                    surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(surface.stride) + l,
                    static_cast<size_t>(right - l) * 4);
      XShmPutImage(display, mWindow, static_cast<GC>(mGC), image, l, t, l, t, static_cast<unsigned>(right - l),
                   static_cast<unsigned>(bottom - t), False);
    }
    XSync(display, False);
    return;
  }
  if (!EnsureImage(surface)) return;
  for (const DeviceRect& r : rects) {
    const int l = std::max(0, r.L), t = std::max(0, r.T);
    const int right = std::min(surface.width, r.R), bottom = std::min(surface.height, r.B);
    if (right <= l || bottom <= t) continue;
    XPutImage(display, mWindow, static_cast<GC>(mGC), static_cast<XImage*>(mImage), l, t, l, t,
              static_cast<unsigned>(right - l), static_cast<unsigned>(bottom - t));
  }
  XFlush(display);
}

}  // namespace kelvane
