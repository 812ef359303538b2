#pragma once

#include "platform/graphics/IGraphicsWindowed.h"
#include "platform/graphics/win/WinChildWindow.h"

namespace kelvane {

// The editor in a Win32 child window of the host's "HWND" parent: frames from the software
// rasteriser, ticks from the window's tick thread, presses and the display scale from the window.
class IGraphicsWin : public IGraphicsWindowed {
 public:
  IGraphicsWin(IEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  ~IGraphicsWin() override;

  // The module instance handle the window class is registered and unregistered with.
  void SetWinModuleHandle(void* instance) { WinChildWindow::SetModuleInstance(instance); }
  void* GetWinModuleHandle() const { return WinChildWindow::GetModuleInstance(); }
  // The window class name (UTF-8) the product gives its editor windows; see WinChildWindow.
  void SetWindowClassName(const char* name) { mWindow.SetClassName(name); }

  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  const WinChildWindow& GetChildWindow() const { return mWindow; }

 protected:
  float ReadScreenScale() override;
  void ResizeWindow(int width, int height) override { mWindow.Resize(width, height); }

 private:
  void OnWindowScale(float scale) override { mPendingScale = scale; }

  WinChildWindow mWindow;
  float mPendingScale = 0.0f;  // a new display scale for the next tick; 0 when none
};

}  // namespace kelvane
