/*
 * Each drawing override counts itself, then passes its arguments to small private checkers that
 * share one failure record. Nothing throws or stops at a bad value: drawing runs on, and the
 * caller reads `problem` and `calls` afterwards.
 */
#pragma once

// A graphics object that draws nothing and checks every call: all coordinates finite and
// inside the editor (with a little slack for line widths and anti-aliasing), colour
// channels 0..255, gradient stops in order and within 0..1, no blend records.

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/graphics/IGraphics.h"

namespace kelvane::testing {

class CheckingGraphics : public IGraphics {
 public:
  explicit CheckingGraphics(IEditorDelegate* delegate = nullptr, int width = 260, int height = 820)
      : IGraphics(delegate, width, height) {}

  void FillRect(const IColor& color, const IRECT& r, const IBlend* blend) override {
    ++calls;
    Colour(color, "FillRect");
    Rect(r, "FillRect");
    Blend(blend, "FillRect");
  }
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                float thickness) override {
    ++calls;
    Colour(color, "DrawLine");
    Point(x1, y1, "DrawLine");
    Point(x2, y2, "DrawLine");
    // Written as a negated range so that NaN, which fails every comparison, is reported too; the
    // offset and coordinate checks use the same form.
    if (!(thickness > 0.0f && thickness < 50.0f)) Fail("DrawLine", "thickness", thickness);
    Blend(blend, "DrawLine");
  }
  void DrawFittedBitmap(const IBitmap&, const IRECT& r, const IBlend* blend) override {
    ++calls;
    Rect(r, "DrawFittedBitmap");
    Blend(blend, "DrawFittedBitmap");
  }
  void PathClear() override { ++calls; }
  void PathRect(const IRECT& r) override {
    ++calls;
    Rect(r, "PathRect");
  }
  void PathFill(const IPattern& pattern, const IFillOptions&, const IBlend* blend) override {
    ++calls;
    if (pattern.NStops() < 1 || pattern.NStops() > IPattern::kMaxStops) Fail("PathFill", "stops", pattern.NStops());
    // Starting at 0 makes the first stop's check cover the lower bound as well. Equal neighbours
    // pass: 0, 0.5, 0.5, 1 is good, while 0.6 followed by 0.4 reports 0.4.
    float last = 0.0f;
    for (int i = 0; i < pattern.NStops(); ++i) {
      Colour(pattern.mStops[i].mColor, "PathFill");
      const float offset = pattern.mStops[i].mOffset;
      if (!(offset >= last && offset <= 1.0f)) Fail("PathFill", "stop offset", offset);
      last = offset;
    }
    if (pattern.mType == EPatternType::Linear) {
      Point(pattern.mX1, pattern.mY1, "PathFill");
      Point(pattern.mX2, pattern.mY2, "PathFill");
    }
    Blend(blend, "PathFill");
  }

  std::string problem;  // the first bad call, empty while all were good
  long calls = 0;

 private:
  static constexpr float kSlack = 4.0f;

  template <class T>
  void Fail(const char* call, const char* what, T raw) {
    const double value = static_cast<double>(raw);
    // Later failures are dropped, so the text names the call that went wrong first.
    if (!problem.empty()) return;
    char text[128];
    // Nine significant digits tell any two floats apart, so a value just past a limit doesn't
    // print as the limit.
    std::snprintf(text, sizeof text, "%s: %s %.9g", call, what, value);
    problem = text;
  }
  void Colour(const IColor& c, const char* call) {
    for (int v : {c.A, c.R, c.G, c.B})
      if (v < 0 || v > 255) Fail(call, "colour channel", v);
  }
  void Point(float x, float y, const char* call) {
    // At the default 260 by 820, x may run from -4 to 264 and y from -4 to 824, ends included.
    if (!(x >= -kSlack && x <= static_cast<float>(Width()) + kSlack)) Fail(call, "x", x);
    if (!(y >= -kSlack && y <= static_cast<float>(Height()) + kSlack)) Fail(call, "y", y);
  }
  void Rect(const IRECT& r, const char* call) {
    Point(r.L, r.T, call);
    Point(r.R, r.B, call);
  }
  void Blend(const IBlend* blend, const char* call) {
    if (blend != nullptr) Fail(call, "blend record", 1);
  }
};

}  // namespace kelvane::testing
