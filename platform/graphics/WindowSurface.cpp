/*
 * Holds a window's pixels row by row and fills regions of them from a frame of the same
 * coordinates, swapping the outer colour bytes.
 */
#include "platform/graphics/WindowSurface.h"

#include <algorithm>

namespace kelvane {

void WindowSurface::Resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // An unchanged size keeps the pixels; a new one zeroes them all.
  if (width == mWidth && height == mHeight) return;
  mWidth = width;
  mHeight = height;
  mPixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
}

void WindowSurface::CopyRegion(const uint32_t* rgba, int stride, const DeviceRect& region) {
  const int l = std::max(0, region.L), t = std::max(0, region.T);
  const int r = std::min(mWidth, region.R), b = std::min(mHeight, region.B);
  for (int y = t; y < b; ++y) {
    // The stride counts pixels, not bytes.
    const uint32_t* from = rgba + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint32_t* to = mPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(mWidth);
    for (int x = l; x < r; ++x) {
      const uint32_t p = from[x];
      // Swaps the first and third bytes and zeroes the top one: 0x11223344 becomes 0x00443322.
      to[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
  }
}

}  // namespace kelvane
