/*
 * Turns decibel readings into the vertical bars, strips and ticks of the meter. The peak and RMS
 * elements place levels through LevelToY, which follows the uneven printed scale, while the
 * dynamic bars and their ticks use a linear scale of 36 equal units. Colours come from LerpColor
 * and Smoothstep, both of which clamp their input. Each draw function works from its arguments and
 * constants alone, so smoothing has to be done before the call.
 */
#include "editor/LevelBars.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/DesignGrid.h"
#include "editor/MeterPalette.h"

namespace kelvane {
namespace {

// Design-grid y of each 3 dB mark of the outer scales, 0 dB down to -48 dB.
constexpr float kLevelMarks[17] = {547,  628,  710,  792,  870,  953,  1031, 1103, 1176,
                                   1245, 1310, 1374, 1438, 1501, 1565, 1629, 1694};

// Like std::clamp: a NaN passes through, so callers decide what it means.
constexpr float Clamp(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }

// Non-finite counts as 0, then 0..1.
float ClampUnit(float t) { return std::isfinite(t) ? Clamp(t, 0.0f, 1.0f) : 0.0f; }

IColor Opaque(const Rgb& c) { return {255, c.r, c.g, c.b}; }

// std::round without the library call (colours and tick rows are worked out at every frame).
int RoundToInt(float v) {
  // Below 2^23 the value fits an int and can still have a fraction; from there on a float is
  // already whole.
  if (!(std::fabs(v) < 8388608.0f)) return static_cast<int>(std::round(v));
  const int whole = static_cast<int>(v);  // toward zero; the fraction left is exact
  const float rest = v - static_cast<float>(whole);
  // Halves go away from zero: -2.5 leaves whole = -2 and rest = -0.5, giving -3.
  return rest >= 0.5f ? whole + 1 : (rest <= -0.5f ? whole - 1 : whole);
}

// Peak strip gradient stops (fractions of the scale height) and the colours between them.
constexpr float kPeakStops[6] = {0.0f, 0.07105493f, 0.14210986f, 0.19710985f, 0.58f, 1.0f};
constexpr Rgb kPeakColors[6] = {{213, 108, 14},  {238, 141, 26},  {251, 184, 67},
                                {252, 226, 174}, {250, 242, 222}, {244, 245, 236}};

// Dynamic scale tick columns (inner edges) and their two sizes.
constexpr float kTickLeftEdge = grid::X(271);
constexpr float kTickRightEdge = grid::X(412);
// Has to match the unit that DrawDynamicBar derives as height / 36, or the bars drift away from
// the ticks.
constexpr float kTickStep = 31.833334f;  // 1146 / 36 design units

// RMS segment colours by position on a straight 0 .. -48 scale.
constexpr IColor kRmsLow{255, 241, 242, 226};
constexpr IColor kRmsMid{255, 251, 225, 165};

}  // namespace

// Interpolates between the two nearest 3 dB marks. For -4 dB, u is 1.333, so k is 1 and y is 628 +
// 82 * 0.333 = 655.3 design units, about 262.4 logical pixels.
float LevelToY(float db) {
  // Positive infinity goes to the top mark; negative infinity and NaN go to the bottom one.
  if (!std::isfinite(db)) return db > 0.0f ? grid::Y(kLevelMarks[0]) : grid::Y(kLevelMarks[16]);
  const float u = Clamp(-db, 0.0f, 48.0f) / 3.0f;
  int k = static_cast<int>(u);
  // At -48 dB u is exactly 16. Holding k at 15 with a fraction of 1 reaches the last mark without
  // reading past the table.
  if (k > 15) k = 15;
  const float y = kLevelMarks[k] + (kLevelMarks[k + 1] - kLevelMarks[k]) * (u - static_cast<float>(k));
  return grid::Y(y);
}

float Smoothstep(float t) {
  t = ClampUnit(t);
  return (3.0f - (t + t)) * (t * t);
}

Rgb LerpColor(const Rgb& from, const Rgb& to, float t) {
  t = ClampUnit(t);
  auto channel = [t](int a, int b) {
    const float v = static_cast<float>(b - a) * t + static_cast<float>(a);
    const int rounded = RoundToInt(v);
    return rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded);
  };
  return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

// Finds the segment holding s, rescales s to 0..1 within it and eases between the two end colours.
// At s = 0.79 the last segment gives local = 0.21 / 0.42 = 0.5, so red lands midway between 250
// and 244, at 247.
Rgb PeakStripColor(float s) {
  if (!std::isfinite(s)) return kPeakColors[0];
  s = Clamp(s, 0.0f, 1.0f);
  int seg;
  float local;
  // The strict comparisons put an inner stop into the segment that starts there, where local is
  // about 0, so sampling at a stop returns its table colour.
  if (s < kPeakStops[1]) {
    seg = 0;
    local = s / 0.07105493f;
  } else if (s < kPeakStops[2]) {
    seg = 1;
    local = (s - 0.07105493f) / 0.07105493f;
  } else if (s < kPeakStops[3]) {
    seg = 2;
    local = (s - 0.14210986f) / 0.055f;
  } else if (s < kPeakStops[4]) {
    seg = 3;
    local = (s - 0.14210986f - 0.055f) / 0.3828901f;
  } else {
    seg = 4;
    local = (s - 0.58f) / 0.42f;
  }
  return LerpColor(kPeakColors[seg], kPeakColors[seg + 1], Smoothstep(local));
}

// Blends along the bar first, then between the deep and light pairs by tint. Up to 4.5 dB the bar
// is fully deep, from 14 dB fully light, and 9.25 dB is halfway.
Rgb DynamicBarColor(float tint, float stop) {
  const float v = std::isfinite(tint) ? tint : 0.0f;
  const float d = Smoothstep((v - 4.5f) / 9.5f);
  const float e = Smoothstep(stop);
  const Rgb light = LerpColor({246, 252, 251}, {206, 235, 242}, e);
  const Rgb deep = LerpColor({39, 228, 248}, {0, 183, 230}, e);
  return LerpColor(deep, light, d);
}

void DrawDynamicScaleTicks(IGraphics& g) {
  constexpr IColor kMajor{255, 244, 247, 246};
  constexpr IColor kMinor{255, 212, 223, 220};
  for (int i = 0; i <= 36; ++i) {
    // Rows snap to whole logical pixels before the thickness is centred on them, so equal ticks
    // look alike: i = 1 gives 231.76, hence 232.
    const float yc = static_cast<float>(RoundToInt((static_cast<float>(i) * kTickStep + 547.0f) * grid::kSy));
    const bool major = i % 3 == 0;
    const float length = major ? 3.6f : 2.6f;
    const float thickness = major ? 1.25f : 1.05f;
    const IColor& color = major ? kMajor : kMinor;
    const float top = yc - thickness / 2.0f;
    const float bottom = top + thickness;
    g.FillRect(color, {kTickLeftEdge - length, top, kTickLeftEdge, bottom});
    g.FillRect(color, {kTickRightEdge, top, kTickRightEdge + length, bottom});
  }
}

void DrawPeakStrip(IGraphics& g, float x, float top, float height, float value, float held) {
  const float y = LevelToY(value);
  const float bottom = top + height;
  // With the panel's geometry, -48 dB or less puts y exactly on bottom, and no strip is filled.
  // The held marker below is drawn regardless.
  if (bottom > y) {
    g.PathClear();
    g.PathRect({x, y, x + 3.2f, bottom});
    // The stops' colours never change: worked out once.
    static const std::array<IColor, 6> kStopColours = [] {
      std::array<IColor, 6> colours;
      for (size_t k = 0; k < colours.size(); ++k) colours[k] = Opaque(PeakStripColor(kPeakStops[k]));
      return colours;
    }();
    // The gradient spans the full scale height, not the filled part, so a colour stays at its row
    // and a low level shows just the lower colours.
    IPattern gradient = IPattern::CreateLinearGradient(x, top, x, bottom, {});
    for (size_t k = 0; k < kStopColours.size(); ++k) gradient.AddStop(kStopColours[k], kPeakStops[k]);
    g.PathFill(gradient);
  }
  const float yh = LevelToY(held) - 0.9f;
  g.FillRect(palette::kRed, {x - 0.4f, yh, x - 0.4f + 4.0f, yh + 2.1f});
}

void DrawRmsBar(IGraphics& g, float x, float top, float width, float height, float value, float hold) {
  const float yv = LevelToY(value);
  const float left = x + 0.7f;
  const float right = (width - 1.4f) + left;
  float l = top + height - 1.5f;
  // Segments are laid from the bottom up at a pitch of 1.65, leaving gaps of 0.15. One is drawn
  // when its top edge has not passed the level, so the bar grows in whole segments.
  while (l >= yv) {
    // Straight 0 to -48 position, unlike the uneven LevelToY scale: a segment halfway up has o =
    // -24 and takes kRmsMid.
    const float o = (l - top) * -48.0f / height;
    const IColor& color = o < -25.0f ? kRmsLow : (o < -16.0f ? kRmsMid : palette::kOrange);
    g.FillRect(color, {left, l, right, l + 1.5f});
    const float next = l + -1.65f;
    if (!(next < l)) break;  // geometry far out of range: the step no longer moves l
    l = next;
  }
  const float yh = LevelToY(hold) - 1.1f;
  g.FillRect(palette::kRed, {x + 0.2f, yh, (width - 0.4f) + (x + 0.2f), yh + 2.4f});
}

// The bar hangs from the top of the scale, or from the peak level when floating. With height 360,
// peak -6 and dynamic 12, a unit is 10, so a floating bar starts 60 below top and is 120 long.
void DrawDynamicBar(IGraphics& g, float x, float top, float width, float height, float dynamic, float peak,
                    bool floating, float tint) {
  const float unit = height / 36.0f;
  const float offset = floating ? unit * Clamp(-peak, 0.0f, 30.0f) : 0.0f;
  const float barTop = top + offset;
  const float room = top + height - barTop;
  const float length = unit * Clamp(dynamic, 0.0f, 24.0f);
  // Offset and length can add up to 30 + 24 = 54 units on a scale of 36, so the length is cut to
  // the room left.
  const float limit = room > 0.0f ? room : 0.0f;
  const float t = length > limit ? limit : (length >= 0.0f ? length : 0.0f);
  if (t <= 0.4f) return;  // also a NaN length or offset: !(NaN > limit) and !(NaN >= 0) give 0

  const Rgb upper = DynamicBarColor(tint, 0.0f);
  const Rgb lower = DynamicBarColor(tint, 1.0f);
  g.PathClear();
  g.PathRect({x + 0.6f, barTop, x + width - 0.6f, barTop + t});
  g.PathFill(IPattern::CreateLinearGradient(x + 0.6f, barTop, x + 0.6f, barTop + t,
                                            {{Opaque(upper), 0.0f}, {Opaque(lower), 1.0f}}));

  // The edge lines are slightly lighter and darker than the bar; the limits keep channels valid
  // where the gradient already reaches 0 or comes near 255. Since t exceeds 0.4 here, both lines
  // have a positive height.
  const IColor highlight{255, std::min(upper.r + 5, 255), std::min(upper.g + 5, 255), std::min(upper.b + 5, 255)};
  g.FillRect(highlight, {x + 1.25f, barTop + 0.3f, x + 1.25f + 0.75f, (t - 0.3f) + (barTop + 0.3f)});
  const IColor shadow{255, std::max(lower.r - 15, 0), std::max(lower.g - 15, 0), std::max(lower.b - 12, 0)};
  const float shadowLeft = (x + width) - 1.4f;
  g.FillRect(shadow, {shadowLeft, barTop + 0.4f, shadowLeft + 0.75f, (t - 0.4f) + (barTop + 0.4f)});
}

}  // namespace kelvane
