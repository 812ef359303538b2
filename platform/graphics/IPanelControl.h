#pragma once

#include "platform/graphics/IControl.h"
#include "platform/graphics/IGraphics.h"

namespace kelvane {

// Fills its bounds with a pattern; the background under every other control.
class IPanelControl : public IControl {
 public:
  IPanelControl(const IRECT& bounds, const IPattern& pattern) : IControl(bounds), mPattern(pattern) {}

  void Draw(IGraphics& g) override {
    g.PathClear();
    g.PathRect(GetRECT());
    g.PathFill(mPattern);
  }

  const IPattern& GetPattern() const { return mPattern; }

 private:
  IPattern mPattern;
};

}  // namespace kelvane
