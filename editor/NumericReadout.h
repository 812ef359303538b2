#pragma once

#include "platform/graphics/IGraphics.h"

namespace kelvane {

// The value with one decimal as seven-segment figures centred in a box of the given width;
// (x, y) is the top left of the box's text area.
void DrawNumericReadout(IGraphics& g, float value, float x, float y, float width, const IColor& color);

}  // namespace kelvane
