#pragma once

#include <vector>

#include "platform/graphics/IGraphicsRaster.h"
#include "platform/graphics/IWindowClient.h"
#include "platform/graphics/WindowSurface.h"

namespace kelvane {

// What the window back ends share: the rasteriser's frame loop run at each window tick, its
// changed regions copied into the window's surface and handed to the window, and device-pixel
// presses turned into logical ones.
class IGraphicsWindowed : public IGraphicsRaster, protected IWindowClient {
 public:
  IGraphicsWindowed(IEditorDelegate* delegate, int width, int height, int fps, float scale);

 protected:
  // Device size at the current scale, for opening the window.
  int DeviceWidth() const;
  int DeviceHeight() const;
  // Prepares the surface for a newly opened window: black, then the first tick paints it all.
  void PrepareSurface();
  // The frame changed size (a new scale): the native window follows.
  virtual void ResizeWindow(int width, int height) = 0;

  void PresentRegions(const IPixelRegion* regions, int nRegions) override;
  void OnWindowTick(std::vector<DeviceRect>& changed) override;
  PixelSurface GetWindowSurface() const override { return mSurface.Get(); }
  void OnWindowMouseDown(float x, float y, const IMouseMod& mod, bool doubleClick) override;

 private:
  WindowSurface mSurface;
  std::vector<DeviceRect>* mChanged = nullptr;
};

}  // namespace kelvane
