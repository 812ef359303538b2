#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Reads the six seven-segment readouts back from a picture of the editor, so that a
// test can compare what the picture shows with what the tool printed.
namespace kelvane::tool_test {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
};

struct ReadoutBox {
  const char* name;
  float x, y, width;  // logical pixels
};

// In drawing order: Peak L, Peak R, Rms L, Dynamic L, Dynamic R, Rms R.
inline const ReadoutBox kReadoutBoxes[6] = {
    {"peak L", 48.03519f, 167.36328f, 36.59824f},      {"peak R", 177.65396f, 167.36328f, 36.217007f},
    {"rms L", 48.41642f, 186.58203f, 36.217007f},      {"dynamic L", 91.4956f, 186.58203f, 36.979473f},
    {"dynamic R", 132.28738f, 186.58203f, 37.360703f}, {"rms R", 178.03519f, 186.58203f, 35.073315f},
};

class ReadoutReader {
 public:
  explicit ReadoutReader(const Picture& picture) : p_(picture), scale_(static_cast<float>(picture.width) / 260.0f) {}

  // The text in one box: the longest layout of 1 to 8 characters that explains the pixels,
  // or "?" when none does.
  std::string Read(const ReadoutBox& box) const {
    for (int n = 8; n >= 1; --n) {
      std::string text;
      if (Decode(box, n, text)) return text;
    }
    return "?";
  }

 private:
  // A readout pixel is one of the bright readout colours (white, red, cyan); the screens behind are dark.
  bool Lit(float x, float y) const {
    const int px = static_cast<int>(x * scale_), py = static_cast<int>(y * scale_);
    if (px < 0 || py < 0 || px >= p_.width || py >= p_.height) return false;
    const uint8_t* c = &p_.rgba[static_cast<size_t>((py * p_.width + px) * 4)];
    const int colours[3][3] = {{241, 245, 246}, {255, 51, 44}, {0, 196, 242}};
    for (const auto& k : colours) {
      if (std::abs(c[0] - k[0]) < 60 && std::abs(c[1] - k[1]) < 60 && std::abs(c[2] - k[2]) < 60) return true;
    }
    return false;
  }

  // The same layout as the readout renderer: n cells centred in the box.
  bool Decode(const ReadoutBox& box, int n, std::string& text) const {
    const float count = static_cast<float>(n);
    const float gap = static_cast<float>(n - 1) * 0.5f;
    const float cell = std::fmin((box.width - gap) / count, 6.8f);
    float cx = (box.width - (cell * count + gap)) * 0.5f + box.x;
    const float top = box.y + 1.0f, middle = box.y + 6.0f, bottom = box.y + 11.0f;
    static const unsigned kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Nothing may be lit just outside the text.
    if (Lit(cx - 1.0f, middle) || Lit(cx + static_cast<float>(n) * (cell + 0.5f) + 0.5f, middle)) return false;
    for (int i = 0; i < n; ++i, cx += cell + 0.5f) {
      const float left = cx + 1.3f, right = (cx + cell) - 1.3f;
      const float quarter = left + (right - left) * 0.25f;  // clear of the point's square
      const bool segments[7] = {
          Lit(quarter, top),    Lit(right, (top + middle) * 0.5f),   Lit(right, (middle + bottom) * 0.5f),
          Lit(quarter, bottom), Lit(left, (middle + bottom) * 0.5f), Lit(left, (top + middle) * 0.5f),
          Lit(quarter, middle)};
      unsigned code = 0;
      for (int bit = 0; bit < 7; ++bit) code |= segments[bit] ? 1u << bit : 0u;
      char c = 0;
      if (code == 0x40) c = '-';
      for (int d = 0; d < 10; ++d)
        if (code == kDigits[d]) c = static_cast<char>('0' + d);
      if (code == 0 && Lit(cx + cell * 0.5f + 0.7f, box.y + 10.7f)) c = '.';
      if (c == 0) return false;
      text += c;
    }
    return true;
  }

  const Picture& p_;
  float scale_;
};

}  // namespace kelvane::tool_test
