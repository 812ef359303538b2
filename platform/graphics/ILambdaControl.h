#pragma once

#include <functional>
#include <utility>

#include "platform/graphics/IControl.h"
#include "platform/graphics/IGraphics.h"

namespace kelvane {

// A control whose drawing is a function: handy for tools, tests and one-off drawings.
class ILambdaControl : public IControl {
 public:
  using DrawFunction = std::function<void(IGraphics&, const IRECT&)>;

  ILambdaControl(const IRECT& bounds, DrawFunction draw) : IControl(bounds), mDraw(std::move(draw)) {}

  void Draw(IGraphics& g) override {
    if (mDraw) mDraw(g, GetRECT());
  }

 private:
  DrawFunction mDraw;
};

}  // namespace kelvane
