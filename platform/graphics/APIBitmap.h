#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {

// Premultiplied RGBA8 pixels, one uint32 each with red in the lowest byte, rows without padding.
struct RasterImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool opaque = false;  // every alpha is 255
  uint64_t id = 0;      // unique in the process, so a freed and reused address never passes for the same image

  size_t Bytes() const { return pixels.size() * sizeof(uint32_t); }
};

// A decoded image in the process-wide cache; IBitmap records point at it.
struct APIBitmap {
  std::shared_ptr<const RasterImage> image;  // never null; 0 x 0 when the bytes did not decode
  int scale = 1;                             // image pixels per logical pixel
  std::string name;
};

// Straight (not premultiplied) RGBA8 bytes to a premultiplied image with a fresh id.
std::shared_ptr<RasterImage> MakeRasterImage(const uint8_t* rgba, int width, int height);
// An id no image has had yet.
uint64_t NewRasterImageId();

// The process-wide cache of decoded and resampled images. Thread safe.
namespace bitmap_cache {

// `source` resampled to exactly width x height pixels: an area (box) filter where it shrinks,
// linear interpolation where it grows. Shared by every graphics object; the source itself
// when the size already matches.
std::shared_ptr<const RasterImage> Resampled(const std::shared_ptr<const RasterImage>& source, int width, int height);

// `over` drawn over `base` (both the same size), made once and shared.
std::shared_ptr<const RasterImage> Composite(const std::shared_ptr<const RasterImage>& base,
                                             const std::shared_ptr<const RasterImage>& over);

// Bytes held by distinct cached images (decoded and resampled), and the number of entries.
size_t MemoryBytes();
int NEntries();
// Drops every entry that nothing outside the cache refers to.
void Clear();

}  // namespace bitmap_cache

}  // namespace kelvane
