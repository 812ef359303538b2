#pragma once

#include <string>

#include "Canvas.h"
#include "Text.h"

namespace faceplate {

// The images are three times the 260 x 820 editor.
inline constexpr float kPixelsPerLogical = 3.0f;
inline constexpr int kImageWidth = 780;
inline constexpr int kImageHeight = 2460;

struct Fonts {
  Font label;    // small sans-serif labels and scales
  Font regular;  // product title
  Font bold;     // maker's lettering and emblem
  bool Load(const std::string& directory);
};

Canvas DrawFaceplate(const Fonts& fonts);
// The middle-scale overlay; `labels` adds the 0 to -12 labels of the fixed scale.
Canvas DrawScaleOverlay(const Fonts& fonts, bool labels);

}  // namespace faceplate
