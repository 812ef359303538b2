#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/IGraphics.h"
#include "tools/faceplate-gen/Text.h"

// Drawing the tool's own pictures (plots, the manual's picture) with the graphics layer.
namespace kelvane::meter_tool {

// The DejaVu font the artwork generator uses, loaded once; null when it cannot be read.
const faceplate::Font* ToolFont();
// Where it is read from: Debian's copy, or the one the Windows tool carries in its own folder.
std::string ToolFontPath();

enum class Align { Left, Centre, Right };

// Text set by the artwork generator's code and drawn through the graphics layer at its screen
// scale: `align` puts the ink's left edge, centre or right edge at x, the capitals are centred
// on capMiddle (logical pixels).
void DrawText(IGraphics& g, const faceplate::Font& font, const std::string& text, float em, Align align, float x,
              float capMiddle, IColor colour);

// Coverage (0..1) of a block of device pixels at (mx, my), drawn as runs of filled pixels with
// the coverage in the colour's alpha.
void FillCoverage(IGraphics& g, const std::vector<float>& mask, int mx, int my, int mw, int mh, IColor colour);

// Draws one frame of width x height logical pixels at `scale` offscreen and encodes it as PNG;
// false when it cannot be encoded.
bool DrawPng(int width, int height, float scale, const std::function<void(IGraphics&)>& draw, std::string& png);

}  // namespace kelvane::meter_tool
