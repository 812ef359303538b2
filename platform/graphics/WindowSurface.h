#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/IWindowClient.h"

namespace kelvane {

// The window's copy of the frame in the byte order native windows take (blue, green, red,
// unused), updated region by region from the rasteriser's RGBA frame.
class WindowSurface {
 public:
  // Resizes to width x height device pixels, cleared to black; no-op when the size is unchanged.
  void Resize(int width, int height);
  // Copies one region of an RGBA8 frame (red in the lowest byte) with `stride` pixels a row.
  // The frame is opaque (the background panel covers it), so premultiplied is straight.
  void CopyRegion(const uint32_t* rgba, int stride, const DeviceRect& region);
  PixelSurface Get() const { return {mPixels.data(), mWidth, mHeight, mWidth}; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }

 private:
  std::vector<uint32_t> mPixels;
  int mWidth = 0;
  int mHeight = 0;
};

}  // namespace kelvane
