/*
 * Connects the frame loop to a native window. A window tick lends its list of changed rectangles
 * to PresentRegions() for the length of OnTick(), which copies the new pixels into the surface and
 * appends what it copied.
 */
#include "platform/graphics/IGraphicsWindowed.h"

#include <cmath>

namespace kelvane {

IGraphicsWindowed::IGraphicsWindowed(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : IGraphicsRaster(delegate, width, height, fps, scale) {}

// Channels are limited first so none spills into its neighbour: red 300, green 16, blue -5 give
// 0x00FF1000. Alpha is dropped.
void IGraphicsWindowed::SetWindowBackground(const IColor& color) {
  auto channel = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  mBackground = channel(color.R) << 16 | channel(color.G) << 8 | channel(color.B);
}

// Rounds as IGraphicsRaster::Resize() does, so the window opens at the size of the first frame.
int IGraphicsWindowed::DeviceWidth() const {
  return static_cast<int>(std::ceil(static_cast<float>(Width()) * DeviceScale() - 1e-3f));
}

int IGraphicsWindowed::DeviceHeight() const {
  return static_cast<int>(std::ceil(static_cast<float>(Height()) * DeviceScale() - 1e-3f));
}

void IGraphicsWindowed::PrepareSurface() {
  mSurface.Resize(0, 0);
  mSurface.Resize(DeviceWidth(), DeviceHeight());
  // Without this, the next tick would copy only what changed into the new surface.
  InvalidateAll();
}

void IGraphicsWindowed::OnWindowTick(std::vector<DeviceRect>& changed) {
  mChanged = &changed;
  OnTick();
  // The list belongs to the caller, so the pointer must not outlive the tick.
  mChanged = nullptr;
}

void IGraphicsWindowed::PresentRegions(const IPixelRegion* regions, int nRegions) {
  if (mSurface.Width() != FrameWidth() || mSurface.Height() != FrameHeight()) {
    mSurface.Resize(FrameWidth(), FrameHeight());
    ResizeWindow(FrameWidth(), FrameHeight());
  }
  for (int i = 0; i < nRegions; ++i) {
    const IPixelRegion& r = regions[i];
    const DeviceRect rect{r.x, r.y, r.x + r.w, r.y + r.h};
    mSurface.CopyRegion(FramePixels(), FrameWidth(), rect);
    if (mChanged) mChanged->push_back(rect);
  }
}

// At scale 1.5 a press at device x 150 arrives as logical 100.
void IGraphicsWindowed::OnWindowMouseDown(float x, float y, const IMouseMod& mod, bool doubleClick) {
  const float s = DeviceScale();
  if (!(s > 0.0f)) return;
  if (doubleClick)
    OnMouseDblClick(x / s, y / s, mod);
  else
    OnMouseDown(x / s, y / s, mod);
}

}  // namespace kelvane
