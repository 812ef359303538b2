/*
 * Paints a fixed set of sample readings onto a canvas: scale ticks, two markers, six numbers and
 * the peak, RMS and dynamic bars. DrawMockElements hands literal values to the helpers, which turn
 * them into positions and end in fill calls on the canvas. LevelToY places peak and RMS levels
 * through an uneven table of rows, while DynamicBar divides its height evenly. The canvas is the
 * only state, and later shapes are painted over earlier ones.
 */
#include "Mock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/DesignGrid.h"

namespace faceplate {
namespace {

using kelvane::grid::X;
using kelvane::grid::Y;

// Scale heights at 0, -3, -6 and so on down to -48 dB, before LevelToY multiplies by 0.400390625.
// The steps vary from 63 to 83, so levels between two rows are interpolated.
constexpr float kRows[17] = {547,  628,  710,  792,  870,  953,  1031, 1103, 1176,
                             1245, 1310, 1374, 1438, 1501, 1565, 1629, 1694};

// The index stops at 15 so that k + 1 stays inside the table; -48 dB still reaches the last row
// with a fraction of 1. For -10 dB, u is 3.33 and k is 3, giving 792 + 78 * 0.33 = 818, or about
// 327.5 after scaling.
float LevelToY(float db) {
  const float u = std::fmin(std::fmax(-db, 0.0f), 48.0f) / 3.0f;
  const int k = std::min(int(u), 15);
  return (kRows[k] + (kRows[k + 1] - kRows[k]) * (u - float(k))) * 0.400390625f;
}

void Rect(Canvas& c, float l, float t, float r, float b, Rgb col) { c.FillRect(l, t, r, b, col); }

void Readout(Canvas& c, float value, float x, float y, float width, Rgb col) {
  static const unsigned char kCodes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  char text[24];
  std::snprintf(text, sizeof text, "%.1f", double(value));
  const int n = int(std::strlen(text));
  const float gap = float(n - 1) * 0.5f;
  // Cells shrink to fit but never grow past 6.8. Five characters in a width of 38 would get (38 -
  // 2) / 5 = 7.2, so they are capped, take 36 in all and start 1 in from the left.
  const float cell = std::fmin((width - gap) / float(n), 6.8f);
  float cx = (width - (cell * float(n) + gap)) * 0.5f + x;
  const float h = 1.18f * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float l = cx + 1.3f, r = cx + cell - 1.3f, t = y + 1, m = y + 6, b = y + 11;
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      const unsigned code = kCodes[ch - '0'];
      if (code & 0x01) Rect(c, l, t - h, r, t + h, col);
      if (code & 0x02) Rect(c, r - h, t, r + h, m, col);
      if (code & 0x04) Rect(c, r - h, m, r + h, b, col);
      if (code & 0x08) Rect(c, l, b - h, r, b + h, col);
      if (code & 0x10) Rect(c, l - h, m, l + h, b, col);
      if (code & 0x20) Rect(c, l - h, t, l + h, m, col);
      if (code & 0x40) Rect(c, l, m - h, r, m + h, col);
    } else if (ch == '-') {
      Rect(c, cx + 1, y + 6 - 0.55f, cx + cell - 1, y + 6 + 0.55f, col);
    } else if (ch == '.') {
      Rect(c, cx + cell * 0.5f, y + 10, cx + cell * 0.5f + 1.4f, y + 11.4f, col);
    }
    cx += cell + 0.5f;
  }
}

void PeakStrip(Canvas& c, float x, float db, float held) {
  const float top = Y(547), bottom = top + Y(1147), y = LevelToY(db);
  // The gradient runs over the whole scale, not the lit part, so a given height has the same
  // colour at any level.
  c.FillRoundRect(x, y, x + 3.2f, bottom, 0, [=](float, float py) {
    return Opaque(Mix(Rgb{213, 108, 14}, Rgb{244, 245, 236}, (py - top) / (bottom - top)));
  });
  const float yh = LevelToY(held) - 0.9f;
  Rect(c, x - 0.4f, yh, x + 3.6f, yh + 2.1f, {255, 51, 44});
}

void RmsBar(Canvas& c, float x, float width, float db, float hold) {
  const float top = Y(547), height = Y(1147), yv = LevelToY(db);
  // Segments 1.5 high are stacked upwards every 1.65, which leaves a gap of 0.15. One is drawn
  // only if its top edge is not above the level.
  for (float l = top + height - 1.5f; l >= yv; l += -1.65f) {
    const float o = (l - top) * -48.0f / height;
    const Rgb col = o < -25 ? Rgb{241, 242, 226} : o < -16 ? Rgb{251, 225, 165} : Rgb{255, 165, 21};
    Rect(c, x + 0.7f, l, x + width - 0.7f, l + 1.5f, col);
  }
  const float yh = LevelToY(hold) - 1.1f;
  Rect(c, x + 0.2f, yh, x + width - 0.2f, yh + 2.4f, {255, 51, 44});
}

void DynamicBar(Canvas& c, float x, float width, float dynamic, float peak, bool floating) {
  const float top = Y(547), height = Y(1146), unit = height / 36.0f;
  const float barTop = top + (floating ? unit * std::fmin(std::fmax(-peak, 0.0f), 30.0f) : 0.0f);
  // The bar is cut at the foot of the scale. When floating, a dynamic of 11.8 with a peak of -12
  // runs from 12 to 23.8 of the 36 units.
  const float t = std::fmin(unit * dynamic, top + height - barTop);
  c.FillRoundRect(x + 0.6f, barTop, x + width - 0.6f, barTop + t, 0, [=](float, float py) {
    return Opaque(Mix(Rgb{39, 228, 248}, Rgb{0, 183, 230}, (py - barTop) / t));
  });
}

void Marker(Canvas& c, float top, float p, Rgb col) {
  // The position p runs from 0 to 1; 0.5 gives 97.98 + 32.02 = 130.
  const float x = p * 195.95308f + 32.02346f;
  Rect(c, x - 2.2f, top, x + 2.2f, top + 14.5f, col);
}

}  // namespace

void DrawMockElements(Canvas& c, bool floating) {
  for (int i = 0; i <= 36; ++i) {
    const float yc = std::round((float(i) * 31.833334f + 547.0f) * 0.400390625f);
    const bool major = i % 3 == 0;
    const float len = major ? 3.6f : 2.6f, th = major ? 1.25f : 1.05f;
    const Rgb col = major ? Rgb{244, 247, 246} : Rgb{212, 223, 220};
    Rect(c, 103.31378f - len, yc - th / 2, 103.31378f, yc + th / 2, col);
    Rect(c, 157.06744f, yc - th / 2, 157.06744f + len, yc + th / 2, col);
  }
  Marker(c, Y(249), 0.5f, {87, 247, 96});
  Marker(c, Y(346), 0.8f, {0, 196, 242});
  const Rgb white{241, 245, 246}, cyan{0, 196, 242};
  Readout(c, -12.3f, X(126), Y(418), X(96), white);
  Readout(c, -100.0f, X(466), Y(418), X(95), white);
  Readout(c, -18.4f, X(127), Y(466), X(95), white);
  Readout(c, 6.2f, X(240), Y(466), X(97), cyan);
  Readout(c, 11.8f, X(347), Y(466), X(98), cyan);
  Readout(c, -24.0f, X(467), Y(466), X(92), white);
  PeakStrip(c, X(120), -6.0f, -3.0f);
  RmsBar(c, X(150), X(47), -18.0f, -12.0f);
  DynamicBar(c, X(285), X(47), 6.2f, -6.0f, floating);
  DynamicBar(c, X(354), X(44), 11.8f, -12.0f, floating);
  RmsBar(c, X(489), X(45), 0.0f, 0.0f);
  PeakStrip(c, X(557), -1.0f, 0.0f);
  if (floating) Rect(c, X(298), Y(1766), X(310), Y(1779), {46, 123, 255});
}

}  // namespace faceplate
