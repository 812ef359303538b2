#pragma once

#include "platform/graphics/IGraphics.h"

namespace kelvane {

constexpr int kReadoutTextCapacity = 24;  // characters kept, the terminator included

// "%.1f" of the value widened to double, always with a '.' whatever the process locale (a host
// may switch the C locale to one with a decimal comma), cut to 23 characters. Returns the length.
int FormatReadoutText(float value, char (&text)[kReadoutTextCapacity]);

// The value with one decimal as seven-segment figures centred in a box of the given width;
// (x, y) is the top left of the box's text area.
void DrawNumericReadout(IGraphics& g, float value, float x, float y, float width, const IColor& color);

}  // namespace kelvane
