/*
 * Gives the tests two independent views of a PNG. ReadFile supplies the bytes; ParseChunks walks
 * the container and checks its checksums without unpacking anything, while Image::Decode passes
 * the same bytes to stb_image and keeps a copy of the pixels. Committed chains path, reading and
 * decoding, and caches the result by name for later tests in the same process.
 */
#include "PngFile.h"

// A private copy of the decoder, so the tests do not lean on the graphics layer's.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdio>
#include <map>

namespace kelvane::artwork_test {
namespace {

uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The CRC-32 that PNG uses, bit by bit with the reflected polynomial, starting from all ones and
// inverted at the end.
uint32_t Crc32(const unsigned char* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file.
  if (f == nullptr) return bytes;
  unsigned char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

std::string ImagePath(const std::string& name) { return std::string(KELVANE_IMAGE_DIR) + "/" + name; }

std::vector<Chunk> ParseChunks(const std::vector<unsigned char>& png) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) return chunks;
  size_t at = 8;
  // Each chunk has 12 bytes around its data: length, type and CRC, four each. An IHDR at 8 with 13
  // data bytes therefore puts the next chunk at 33.
  while (at + 12 <= png.size()) {
    const uint32_t length = Be32(&png[at]);
    // Compares with the bytes left instead of adding to `at`; the loop condition keeps the
    // subtraction from wrapping.
    if (length > png.size() - at - 12) return {};
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    c.data.assign(png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    // The checksum covers the type and the data but not the length field, hence length + 4 from at
    // + 4.
    c.crcOk = Crc32(&png[at + 4], length + 4) == Be32(&png[at + 8 + length]);
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  // One to eleven stray bytes after the last chunk also make the file malformed.
  if (at != png.size()) return {};
  return chunks;
}

bool Image::Decode(const std::vector<unsigned char>& png) {
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 0);
  if (data == nullptr) return false;
  width = w;
  height = h;
  channels = n;
  pixels_.assign(data, data + size_t(w) * size_t(h) * size_t(n));
  stbi_image_free(data);
  return true;
}

Rgba Image::Pixel(int px, int py) const {
  // Outside the image reads as transparent, so measuring scans may run over an edge.
  if (px < 0 || py < 0 || px >= width || py >= height) return {0, 0, 0, 0};
  const unsigned char* p = &pixels_[(size_t(py) * size_t(width) + size_t(px)) * size_t(channels)];
  if (channels == 4) return {p[0], p[1], p[2], p[3]};
  return {p[0], p[1], p[2], 255};
}

Rgba Image::At(float x, float y) const { return Pixel(Px(x), Px(y)); }

const Image& Committed(const std::string& name) {
  static std::map<std::string, Image> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    Image image;
    image.Decode(ReadFile(ImagePath(name)));
    it = cache.emplace(name, std::move(image)).first;
  }
  // Map entries do not move when others are added, so a test can hold references to several images
  // at once.
  return it->second;
}

}  // namespace kelvane::artwork_test
