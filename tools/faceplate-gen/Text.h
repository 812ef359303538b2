#pragma once

// Text for the artwork: TrueType outlines rasterised at image resolution with sub-pixel placement.
// Positions are logical pixels and refer to the ink (outline) bounds, so labels can be placed by
// their visible edges rather than by font metrics.

#include <stb/stb_truetype.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Canvas.h"

namespace faceplate {

class Font {
 public:
  // False when the file cannot be read or is not a font.
  bool Load(const std::string& path);
  // Reads the font from an open file, which it closes; false for none (nullptr) or a bad font.
  bool Load(std::FILE* f);

  // Ink bounds of a text set at `em` logical pixels with extra `tracking` between characters,
  // relative to the pen origin on the baseline (y grows downwards).
  Box Ink(std::string_view text, float em, float tracking) const;
  // Height of the capital H at an em of 1.
  float CapHeight() const { return capHeight_; }

  // Draws text with its pen origin at (x, baseline).
  template <class Paint>
  void Draw(Canvas& canvas, std::string_view text, float em, float tracking, float x, float baseline, Paint&& paint,
            float opacity = 1.0f) const {
    int mx = 0, my = 0, mw = 0, mh = 0;
    std::vector<float> mask = Rasterise(canvas.PixelScale(), text, em, tracking, x, baseline, mx, my, mw, mh);
    canvas.FillMask(mask, mx, my, mw, mh, paint, opacity);
  }

  std::vector<float> Rasterise(float scale, std::string_view text, float em, float tracking, float x, float baseline,
                               int& mx, int& my, int& mw, int& mh) const;

 private:
  std::vector<unsigned char> data_;
  stbtt_fontinfo info_{};
  float unitsPerEm_ = 2048.0f;
  float capHeight_ = 0.73f;
};

enum class Align { Left, Centre, Right };

// Where a text goes: the ink's left edge, centre or right edge at x; the capital height centred on
// capMiddle. Returns the pen origin.
struct Placement {
  float x, baseline;
};
Placement PlaceByCaps(const Font& font, std::string_view text, float em, float tracking, Align align, float x,
                      float capMiddle);

// Size and tracking that make the ink of text fill `box` exactly; the pen origin goes to `origin`.
struct Fit {
  float em, tracking;
  Placement origin;
};
Fit FitInk(const Font& font, std::string_view text, Box box);

}  // namespace faceplate
