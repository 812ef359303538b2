#pragma once

#include "platform/graphics/IGraphicsWindowed.h"
#include "platform/graphics/IRunLoopClient.h"
#include "platform/graphics/x11/X11ChildWindow.h"

namespace kelvane {

// The editor in an X11 child window of the host's "X11EmbedWindowID" parent: frames from the
// software rasteriser, ticks and X events from the host's run loop (IRunLoopClient).
class IGraphicsX11 : public IGraphicsWindowed, public IRunLoopClient {
 public:
  IGraphicsX11(IEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  ~IGraphicsX11() override;

  // `parent` is the X11 window id itself, cast to a pointer; returns our window id the same way.
  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  const X11ChildWindow& GetChildWindow() const { return mWindow; }

  int GetRunLoopFd() const override { return mWindow.GetFd(); }
  void OnRunLoopFd() override { mWindow.OnFdReadable(); }
  void OnRunLoopTimer() override { mWindow.OnTimer(); }
  int GetRunLoopTimerInterval() const override;

 protected:
  void ResizeWindow(int width, int height) override { mWindow.Resize(width, height); }

 private:
  // X has no per-window display scale; the host's content scale sets it.
  void OnWindowScale(float) override {}

  X11ChildWindow mWindow;
};

}  // namespace kelvane
