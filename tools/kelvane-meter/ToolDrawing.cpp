/*
 * Draws text and whole pictures offscreen for the tool. DrawText places a string, has the font
 * rasterise it into a coverage mask at the screen scale, and FillCoverage paints that mask as
 * rectangles. DrawPng supplies the graphics context, runs the caller's drawing function in it and
 * encodes the frame.
 */
#include "tools/kelvane-meter/ToolDrawing.h"

#include <cmath>
#include <mutex>

#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/ILambdaControl.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

std::string ToolFontPath() {
#ifdef _WIN32
  // Only the file name of the configured path is used; its folder is replaced by the program's
  // own.
  return Utf8FromPath(ProgramFolder() / PathFromUtf8(KELVANE_PLOT_FONT).filename());
#else
  return KELVANE_PLOT_FONT;
#endif
}

const faceplate::Font* ToolFont() {
  static faceplate::Font font;
  static bool loaded = false;
  static std::once_flag once;
  // call_once makes the first use sound from several threads. A failed load is remembered as well,
  // so later calls return null without trying again.
  std::call_once(once, [] { loaded = font.Load(OpenFileUtf8(ToolFontPath(), "rb")); });
  return loaded ? &font : nullptr;
}

// The mask is row by row, mw values each. Positions are device pixels, while FillRect takes
// logical ones, hence the division by scale.
void FillCoverage(IGraphics& g, const std::vector<float>& mask, int mx, int my, int mw, int mh, IColor colour) {
  const float scale = g.GetScreenScale();
  for (int row = 0; row < mh; ++row) {
    for (int column = 0; column < mw;) {
      // Sixteen steps of coverage are plenty for text and keep the runs long.
      const int level = static_cast<int>(std::lround(mask[static_cast<size_t>(row * mw + column)] * 15.0f));
      int end = column + 1;
      while (end < mw && std::lround(mask[static_cast<size_t>(row * mw + end)] * 15.0f) == level) ++end;
      if (level > 0) {
        IColor c = colour;
        // Coverage 0.52 rounds to level 8, so an alpha of 255 becomes 255 * 8 / 15 = 136. Level 0
        // is skipped above.
        c.A = colour.A * level / 15;
        g.FillRect(c, {static_cast<float>(mx + column) / scale, static_cast<float>(my + row) / scale,
                       static_cast<float>(mx + end) / scale, static_cast<float>(my + row + 1) / scale});
      }
      column = end;
    }
  }
}

void DrawText(IGraphics& g, const faceplate::Font& font, const std::string& text, float em, Align align, float x,
              float capMiddle, IColor colour) {
  const faceplate::Align a = align == Align::Left     ? faceplate::Align::Left
                             : align == Align::Centre ? faceplate::Align::Centre
                                                      : faceplate::Align::Right;
  const faceplate::Placement at = faceplate::PlaceByCaps(font, text, em, 0.0f, a, x, capMiddle);
  int mx = 0, my = 0, mw = 0, mh = 0;
  // Rasterise reports the mask's position and size through the last four arguments, which
  // FillCoverage needs to put it back in place.
  const std::vector<float> mask = font.Rasterise(g.GetScreenScale(), text, em, 0.0f, at.x, at.baseline, mx, my, mw, mh);
  FillCoverage(g, mask, mx, my, mw, mh, colour);
}

bool DrawPng(int width, int height, float scale, const std::function<void(IGraphics&)>& draw, std::string& png) {
  IGraphicsOffscreen g(nullptr, width, height, 60, scale);
  g.AttachControl(new ILambdaControl(g.GetBounds(), [&](IGraphics& gr, const IRECT&) { draw(gr); }));
  g.OpenWindow(nullptr);
  // The tick draws the frame, so it has to come after the control is attached and the window
  // opened, and before the pixels are read.
  g.OnTick();
  const std::vector<uint8_t> rgba = g.ReadRGBA();
  // The frame's own size is passed, since width and height are logical pixels and differ from it
  // when scale is not 1.
  const std::vector<uint8_t> bytes = EncodePng(rgba.data(), g.FrameWidth(), g.FrameHeight());
  png.assign(bytes.begin(), bytes.end());
  return !bytes.empty();
}

}  // namespace kelvane::meter_tool
