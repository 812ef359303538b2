#pragma once

#include "platform/graphics/IGraphics.h"

namespace kelvane {

// One marker of the Balance or Correlation groove: position 0 is the left end, 1 the right end.
void DrawHorizontalMarker(IGraphics& g, float top, float position, const IColor& color);

}  // namespace kelvane
