#pragma once

// Reading the artwork back for tests: raw bytes, the PNG chunk list, and decoded pixels addressed
// in logical editor pixels (the images are three times the editor).

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::artwork_test {

std::vector<unsigned char> ReadFile(const std::string& path);
std::string ImagePath(const std::string& name);  // committed image under resources/images

struct Chunk {
  std::string type;
  std::vector<unsigned char> data;
  bool crcOk = false;
};
// Empty when the signature is wrong or a chunk runs past the end.
std::vector<Chunk> ParseChunks(const std::vector<unsigned char>& png);

struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
  int Luma() const { return (r * 30 + g * 59 + b * 11) / 100; }
};

class Image {
 public:
  bool Decode(const std::vector<unsigned char>& png);  // keeps the file's own channel count
  int width = 0, height = 0, channels = 0;

  Rgba Pixel(int px, int py) const;
  // The image pixel that covers logical point (x, y).
  Rgba At(float x, float y) const;
  static int Px(float logical) { return int(logical * 3.0f); }
  // Logical coordinate of the centre of image pixel p.
  static float Centre(int p) { return (float(p) + 0.5f) / 3.0f; }

 private:
  std::vector<unsigned char> pixels_;
};

// The committed image, decoded once per test programme.
const Image& Committed(const std::string& name);

}  // namespace kelvane::artwork_test
