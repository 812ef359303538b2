/*
 * Renders into a frame held in memory and hands its pixels out as colours, RGBA bytes or PNG data.
 * OpenWindow marks the whole frame for drawing, and presenting only counts calls. Reading goes
 * from GetPixel, which undoes the premultiplied alpha, through ReadRGBA to WritePng; the two free
 * PNG functions take any tightly packed RGBA buffer.
 */
#include "platform/graphics/IGraphicsOffscreen.h"

#include <algorithm>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kelvane {

IGraphicsOffscreen::IGraphicsOffscreen(IEditorDelegate* delegate, int width, int height, int fps, float screenScale)
    : IGraphicsRaster(delegate, width, height, fps, 1.0f), mBackEndScale(screenScale) {
  SetScreenScale(screenScale);
}

void* IGraphicsOffscreen::OpenWindow(void* parent) {
  (void)parent;
  mOpen = true;
  InvalidateAll();
  // There is no real window, so the object itself serves as the non-null handle.
  return this;
}

void IGraphicsOffscreen::PresentRegions(const IPixelRegion* regions, int nRegions) {
  (void)regions;
  (void)nRegions;
  ++mPresented;
}

IColor IGraphicsOffscreen::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FrameWidth() || y >= FrameHeight()) return IColor(0, 0, 0, 0);
  const uint32_t p = FramePixels()[static_cast<size_t>(y) * FrameWidth() + x];
  const int a = static_cast<int>(p >> 24);
  // Returning here also keeps the division below from dividing by zero.
  if (a == 0) return IColor(0, 0, 0, 0);
  // Adding a / 2 rounds to nearest: with a = 128, a stored 64 gives (16320 + 64) / 128 = 128. The
  // cap holds the result at 255 should a channel exceed its alpha.
  auto straight = [a](uint32_t c) { return std::min(255, (static_cast<int>(c) * 255 + a / 2) / a); };
  return IColor(a, straight(p & 255u), straight((p >> 8) & 255u), straight((p >> 16) & 255u));
}

std::vector<uint8_t> IGraphicsOffscreen::ReadRGBA() const {
  std::vector<uint8_t> out(static_cast<size_t>(FrameWidth()) * FrameHeight() * 4);
  for (int y = 0; y < FrameHeight(); ++y) {
    for (int x = 0; x < FrameWidth(); ++x) {
      const IColor c = GetPixel(x, y);
      uint8_t* o = &out[(static_cast<size_t>(y) * FrameWidth() + x) * 4];
      o[0] = static_cast<uint8_t>(c.R);
      o[1] = static_cast<uint8_t>(c.G);
      o[2] = static_cast<uint8_t>(c.B);
      o[3] = static_cast<uint8_t>(c.A);
    }
  }
  return out;
}

bool IGraphicsOffscreen::WritePng(const std::string& path) const {
  const std::vector<uint8_t> rgba = ReadRGBA();
  return WritePngFile(path, rgba.data(), FrameWidth(), FrameHeight());
}

bool WritePngFile(const std::string& path, const uint8_t* rgba, int width, int height) {
  if (!rgba || width <= 0 || height <= 0) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}

std::vector<uint8_t> EncodePng(const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> out;
  // Bad input and a failed encode both give an empty vector.
  if (!rgba || width <= 0 || height <= 0) return out;
  int size = 0;
  unsigned char* bytes = stbi_write_png_to_mem(rgba, width * 4, width, height, 4, &size);
  if (!bytes) return out;
  out.assign(bytes, bytes + size);
  // The encoder allocated this buffer, so it is released with the library's own macro, after the
  // copy.
  STBIW_FREE(bytes);
  return out;
}

}  // namespace kelvane
