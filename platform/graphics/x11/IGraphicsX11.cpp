/*
 * Opens and closes the X11 child window and turns the frame rate into the host's timer interval.
 */
#include "platform/graphics/x11/IGraphicsX11.h"

#include <algorithm>
#include <cstdint>

namespace kelvane {

IGraphicsX11::IGraphicsX11(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : IGraphicsWindowed(delegate, width, height, fps, scale), mWindow(*this) {}

IGraphicsX11::~IGraphicsX11() { CloseWindow(); }

void* IGraphicsX11::OpenWindow(void* parent) {
  // A window already open is kept and its id returned again.
  if (!mWindow.IsOpen()) {
    PrepareSurface();
    // Fails when the parent id is 0 or gone, or no display can be opened.
    if (!mWindow.Open(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)), DeviceWidth(), DeviceHeight()))
      return nullptr;
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow.GetWindow()));
}

void IGraphicsX11::CloseWindow() { mWindow.Close(); }

// The host's timer is the frame clock: 16 ms at 60 frames a second.
int IGraphicsX11::GetRunLoopTimerInterval() const { return FPS() > 0 ? std::max(1, 1000 / FPS()) : 16; }

}  // namespace kelvane
