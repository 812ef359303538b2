#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/IGraphicsTypes.h"

namespace kelvane {

// A rectangle of device pixels: left and top inclusive, right and bottom exclusive.
struct DeviceRect {
  int L = 0;
  int T = 0;
  int R = 0;
  int B = 0;
  bool operator==(const DeviceRect&) const = default;
  int W() const { return R - L; }
  int H() const { return B - T; }
  bool Empty() const { return R <= L || B <= T; }
};

// The frame's pixels as a window presents them: 32 bits a pixel, bytes blue, green, red, unused
// (0x00RRGGBB as a little-endian word), rows top-down, stride in pixels.
struct PixelSurface {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// What a native window needs from the graphics object it shows. The window owns the native
// resources and the pacing; the client owns the frame loop and the pixels.
class IWindowClient {
 public:
  virtual ~IWindowClient() = default;
  // One frame tick: run the frame loop and append the device regions that changed.
  virtual void OnWindowTick(std::vector<DeviceRect>& changed) = 0;
  // The pixels to present; valid until the next tick or scale change.
  virtual PixelSurface GetWindowSurface() const = 0;
  // A press in device pixels; the second press of a double-click comes with doubleClick true.
  virtual void OnWindowMouseDown(float x, float y, const IMouseMod& mod, bool doubleClick) = 0;
  // The window's own scale (display DPI / 96) changed.
  virtual void OnWindowScale(float scale) = 0;
  // What the window shows where it is larger than the surface (a host that sizes it to its own
  // layout), as 0x00RRGGBB.
  virtual uint32_t GetWindowBackground() const { return 0; }
};

}  // namespace kelvane
