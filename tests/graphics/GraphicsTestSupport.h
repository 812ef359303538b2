#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/ILambdaControl.h"

namespace kelvane::testing {

// PNG bytes of a width x height image whose pixel (x, y) is colour(x, y) (straight alpha).
inline std::vector<uint8_t> MakePng(int width, int height, const std::function<IColor(int, int)>& colour) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const IColor c = colour(x, y);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(c.R);
      p[1] = static_cast<uint8_t>(c.G);
      p[2] = static_cast<uint8_t>(c.B);
      p[3] = static_cast<uint8_t>(c.A);
    }
  }
  return EncodePng(rgba.data(), width, height);
}

// An offscreen editor with a black background and one control drawing `draw`, ticked once.
struct OneShot {
  std::unique_ptr<IGraphicsOffscreen> g;

  OneShot(float scale, const ILambdaControl::DrawFunction& draw, int width = 64, int height = 48) {
    g = std::make_unique<IGraphicsOffscreen>(nullptr, width, height, 60, scale);
    g->AttachPanelBackground(IColor(255, 0, 0, 0));
    g->AttachControl(new ILambdaControl(g->GetBounds(), draw));
    g->OnTick();
  }
  IColor At(int x, int y) const { return g->GetPixel(x, y); }
};

// Length of [lo, hi) inside pixel [p, p + 1).
inline double Overlap(double lo, double hi, int p) {
  return std::max(0.0, std::min(hi, p + 1.0) - std::max(lo, static_cast<double>(p)));
}

}  // namespace kelvane::testing
