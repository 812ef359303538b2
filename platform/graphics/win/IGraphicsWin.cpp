#include "platform/graphics/win/IGraphicsWin.h"

namespace kelvane {

IGraphicsWin::IGraphicsWin(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : IGraphicsWindowed(delegate, width, height, fps, scale), mWindow(*this) {}

IGraphicsWin::~IGraphicsWin() { CloseWindow(); }

void* IGraphicsWin::OpenWindow(void* parent) {
  if (mWindow.IsOpen()) return mWindow.GetHandle();
  PrepareSurface();
  mPendingScale = 0.0f;
  return mWindow.Open(parent, DeviceWidth(), DeviceHeight(), FPS());
}

void IGraphicsWin::CloseWindow() { mWindow.Close(); }

// The window's DPI / 96 counts only when it changed (the window reports that before the tick),
// so a content scale the host set in between stays until the display itself changes.
float IGraphicsWin::ReadScreenScale() {
  const float scale = mPendingScale > 0.0f ? mPendingScale : GetScreenScale();
  mPendingScale = 0.0f;
  return scale;
}

}  // namespace kelvane
