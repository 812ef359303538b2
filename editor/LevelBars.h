#pragma once

#include "platform/graphics/IGraphics.h"

// The meter's vertical elements: peak strips, segmented RMS bars, dynamic bars
// and the dynamic scale ticks, with the level mapping and colour helpers behind them.
// Everything here is stateless and allocates nothing.
namespace kelvane {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// Level in dB to logical y on the outer 0 .. -48 dB scale (non-linear, as printed on the faceplate).
float LevelToY(float db);

// 3t^2 - 2t^3 of t clamped to 0..1; a non-finite t counts as 0.
float Smoothstep(float t);

// Per channel from + (to - from) * t, t clamped to 0..1 (non-finite counts as 0), rounded half away from zero.
Rgb LerpColor(const Rgb& from, const Rgb& to, float t);

// Colour of the peak strip's gradient at fraction s of the scale height (0 at 0 dB).
Rgb PeakStripColor(float s);

// Colour of a dynamic bar for a tint in dB, at stop 0 (upper end) .. 1 (lower end).
Rgb DynamicBarColor(float tint, float stop);

// The 37 tick pairs beside the two dynamic bars.
void DrawDynamicScaleTicks(IGraphics& g);

// value: smoothed decaying peak in dB; held: held peak in dB (drawn as a red marker on every frame).
void DrawPeakStrip(IGraphics& g, float x, float top, float height, float value, float held);

// value: smoothed RMS in dB; hold: RMS hold in dB (drawn as a red marker on every frame).
void DrawRmsBar(IGraphics& g, float x, float top, float width, float height, float value, float hold);

// dynamic: smoothed peak minus RMS in dB; peak: smoothed peak in dB (used when floating);
// tint: the panel's smoothed dynamic figure that sets the bar's colours.
void DrawDynamicBar(IGraphics& g, float x, float top, float width, float height, float dynamic, float peak,
                    bool floating, float tint);

}  // namespace kelvane
