#pragma once

// Include from one source file per program: it carries the PNG decoder's implementation.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/MeterReadings.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image.h>
#pragma GCC diagnostic pop

// The fixed readings and the reference images of the editor's golden frames.
namespace kelvane::golden {

// Music with a louder left channel, a peak over 0 dB on the left, positive correlation.
inline MeterReadings Readings() {
  MeterReadings r;
  r.peakDb[0] = -2.5f, r.peakDb[1] = -9.0f;
  r.maxPeakDb[0] = 0.4f, r.maxPeakDb[1] = -4.7f;
  r.heldPeakDb[0] = -1.2f, r.heldPeakDb[1] = -6.3f;
  r.rmsDb[0] = -13.6f, r.rmsDb[1] = -21.4f;
  r.rmsHoldDb[0] = -11.8f, r.rmsHoldDb[1] = -19.0f;
  r.dynamicDb[0] = 11.1f, r.dynamicDb[1] = 12.4f;
  r.balance = -0.32f;
  r.correlation = 0.47f;
  return r;
}

struct Frame {
  const char* file;
  float scale;
  bool floating;
};

inline constexpr Frame kFrames[] = {
    {"editor_scale1_float.png", 1.0f, true},
    {"editor_scale2_float.png", 2.0f, true},
    {"editor_scale1_fixed.png", 1.0f, false},
};

// A committed reference as straight RGBA; empty pixels when it cannot be read.
struct Reference {
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

inline Reference LoadReference(const std::string& path) {
  Reference ref;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &ref.width, &ref.height, &channels, 4);
  if (pixels == nullptr) return {};
  ref.rgba.assign(pixels, pixels + static_cast<size_t>(ref.width) * static_cast<size_t>(ref.height) * 4);
  stbi_image_free(pixels);
  return ref;
}

}  // namespace kelvane::golden
