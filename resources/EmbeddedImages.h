#pragma once

#include <cstdint>

// The faceplate and its two middle-scale overlays, compiled into the module as complete PNG files.
// Nothing is read from disk at run time; the editor loads them by name from these bytes.
namespace kelvane::resources {

struct EmbeddedImage {
  const char* name;           // load name, e.g. "KelvaneFaceplate.png"
  const unsigned char* data;  // the whole PNG file
  int32_t size;               // its byte count
};

extern const EmbeddedImage kFaceplate;   // "KelvaneFaceplate.png", RGB, opaque
extern const EmbeddedImage kFixedScale;  // "KelvaneFixedScale.png", RGBA overlay while Float is off
extern const EmbeddedImage kFloatTicks;  // "KelvaneFloatTicks.png", RGBA overlay while Float is on

}  // namespace kelvane::resources
