#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>

// Plain records shared by the graphics layer and the code that draws with it.
namespace kelvane {

// Colour: alpha, red, green, blue, each 0..255.
struct IColor {
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  bool operator==(const IColor&) const = default;
};

// Rectangle in logical pixels: left, top, right, bottom.
struct IRECT {
  float L = 0.0f;
  float T = 0.0f;
  float R = 0.0f;
  float B = 0.0f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  bool operator==(const IRECT&) const = default;

  constexpr float W() const { return R - L; }
  constexpr float H() const { return B - T; }
  constexpr bool Empty() const { return !(R > L && B > T); }
  constexpr IRECT GetPadded(float pad) const { return {L - pad, T - pad, R + pad, B + pad}; }
  constexpr bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
  constexpr IRECT Intersect(const IRECT& o) const {
    return {std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
  }
  constexpr IRECT Union(const IRECT& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
  }
  constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
};

struct IColorStop {
  IColor mColor;
  float mOffset = 0.0f;  // 0..1 along the gradient's segment
};

enum class EPatternType { Solid, Linear };

// A solid colour or a linear gradient of up to kMaxStops stops; further stops are ignored.
struct IPattern {
  static constexpr int kMaxStops = 16;

  EPatternType mType = EPatternType::Solid;
  float mX1 = 0.0f, mY1 = 0.0f, mX2 = 0.0f, mY2 = 0.0f;  // gradient segment, logical pixels
  IColorStop mStops[kMaxStops];
  int mNStops = 0;

  // NOLINTNEXTLINE(google-explicit-constructor): implicit like a colour
  IPattern(const IColor& color) : mType(EPatternType::Solid) { AddStop(color, 0.0f); }

  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2,
                                       std::initializer_list<IColorStop> stops) {
    IPattern pattern(EPatternType::Linear);
    pattern.mX1 = x1;
    pattern.mY1 = y1;
    pattern.mX2 = x2;
    pattern.mY2 = y2;
    for (const IColorStop& stop : stops) pattern.AddStop(stop.mColor, stop.mOffset);
    return pattern;
  }

  void AddStop(const IColor& color, float offset) {
    if (mNStops < kMaxStops) mStops[mNStops++] = {color, offset};
  }
  int NStops() const { return mNStops; }
  const IColorStop& GetStop(int index) const { return mStops[index]; }

 private:
  explicit IPattern(EPatternType type) : mType(type) {}
};

// Blending is always normal at full opacity in this project; the pointer is kept for call-shape only.
struct IBlend;

enum class EFillRule { Winding, EvenOdd };

struct IFillOptions {
  EFillRule mFillRule = EFillRule::Winding;
  bool mPreserve = false;
};

struct IMouseMod {
  bool L = false, R = false, S = false, C = false, A = false;  // buttons, shift, control, alt
};

// A decoded image owned by the graphics layer's cache (defined by the graphics implementation).
struct APIBitmap;

// What a bitmap load returns: a value that refers to a cached decoded image.
struct IBitmap {
  APIBitmap* mAPIBitmap = nullptr;  // null when the name has no supported image extension
  int mW = 0;                       // logical pixels: image pixels / image scale
  int mH = 0;
  int mN = 1;  // frame count
  bool mFramesAreHorizontal = false;
  std::string mResourceName;
  // Keeps the decoded image alive as long as any copy of the record exists,
  // even after the cache has let go of it.
  std::shared_ptr<APIBitmap> mKeepAlive;

  APIBitmap* GetAPIBitmap() const { return mAPIBitmap; }
  int W() const { return mW; }
  int H() const { return mH; }
  int N() const { return mN; }
  bool GetFramesAreHorizontal() const { return mFramesAreHorizontal; }
  const std::string& GetResourceName() const { return mResourceName; }
  bool IsValid() const { return mAPIBitmap != nullptr; }
};

}  // namespace kelvane
