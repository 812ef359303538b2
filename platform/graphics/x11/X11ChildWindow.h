#pragma once

#include <vector>

#include "platform/graphics/IWindowClient.h"

namespace kelvane {

// An X11 child window of the host's window that shows a client's pixels and passes presses on.
// It opens its own connection to the X server and never runs a thread: the host's run loop
// calls OnFdReadable when the connection's descriptor is readable and OnTimer for the frames,
// both on the host's UI thread.
class X11ChildWindow {
 public:
  // Tests: later windows present with XPutImage only, as on a server without shared memory.
  static void SetSharedMemoryAllowed(bool allowed);

  explicit X11ChildWindow(IWindowClient& client);
  ~X11ChildWindow();
  X11ChildWindow(const X11ChildWindow&) = delete;
  X11ChildWindow& operator=(const X11ChildWindow&) = delete;

  // Opens a child of the X11 window `parent` (the window id itself) of the given device size.
  bool Open(unsigned long parent, int width, int height);
  void Close();
  bool IsOpen() const { return mDisplay != nullptr; }
  unsigned long GetWindow() const { return mWindow; }
  // The connection's file descriptor for the host's run loop; -1 when closed.
  int GetFd() const;
  void Resize(int width, int height);

  // Drains every pending X event: exposures are presented, presses passed on.
  void OnFdReadable();
  // One frame: runs the client's frame loop and presents the changed regions.
  void OnTimer();

  // Mapped and not covered completely (an unmapped ancestor counts as covering).
  bool IsShowing() const { return mViewable && !mObscured; }
  bool PresentsFromSharedMemory() const { return mShared != nullptr; }
  int GetTickCount() const { return mTicks; }

 private:
  struct SharedImage;

  void DrainEvents();
  void Present(const std::vector<DeviceRect>& rects);
  bool EnsureSharedImage(int width, int height);
  void DestroySharedImage();
  void Press(int button, int x, int y, unsigned state, unsigned long time);
  bool EnsureImage(const PixelSurface& surface);
  void DestroyImage();
  void WatchAncestors();

  IWindowClient& mClient;
  void* mDisplay = nullptr;  // Display*
  void* mVisual = nullptr;   // Visual*
  void* mGC = nullptr;       // GC
  void* mImage = nullptr;    // XImage* over the client's pixels (not owning them)
  const void* mImagePixels = nullptr;
  unsigned long mWindow = 0;
  unsigned long mColormap = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mTicks = 0;
  bool mViewable = false;
  bool mObscured = false;
  bool mDestroyed = false;     // by the host, with its own window
  bool mSharedMemory = false;  // the server takes images from shared memory
  SharedImage* mShared = nullptr;
  unsigned mLastButton = 0;
  unsigned long mLastPressTime = 0;
  int mLastPressX = 0;
  int mLastPressY = 0;
  bool mLastWasDouble = false;
  std::vector<DeviceRect> mChanged;
  std::vector<DeviceRect> mExposed;
};

}  // namespace kelvane
