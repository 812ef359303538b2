#pragma once

#include <cstdint>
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

  // The colour of the window beyond the frame, when the host makes the window larger than the
  // editor (black unless set); set before the window opens.
  void SetWindowBackground(const IColor& color);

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
  uint32_t GetWindowBackground() const override { return mBackground; }

 private:
  WindowSurface mSurface;
  std::vector<DeviceRect>* mChanged = nullptr;
  uint32_t mBackground = 0;  // 0x00RRGGBB
};

}  // namespace kelvane
