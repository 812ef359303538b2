#pragma once

// Small software painter for the faceplate artwork. Shapes are given in logical editor pixels and
// painted onto an image `scale` times larger; edges are anti-aliased from signed distances, so an
// axis-aligned edge gets the exact area coverage of each pixel it cuts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace faceplate {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

inline Rgb Grey(float v) { return {v, v, v}; }
inline float Clamp01(float t) { return std::min(std::max(t, 0.0f), 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)}; }
inline Rgb Add(Rgb a, float v) { return {a.r + v, a.g + v, a.b + v}; }
inline Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgba Opaque(Rgb c) { return {c.r, c.g, c.b, 1.0f}; }
inline float Smooth(float t) {
  t = Clamp01(t);
  return t * t * (3.0f - 2.0f * t);
}

// Signed distance from (x, y) to a rounded rectangle; negative inside.
inline float RoundRectSdf(float x, float y, float x0, float y0, float x1, float y1, float radius) {
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  const float hx = (x1 - x0) * 0.5f - radius, hy = (y1 - y0) * 0.5f - radius;
  const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Outward normal of a rounded rectangle's outline nearest to (x, y).
inline void RoundRectNormal(float x, float y, float x0, float y0, float x1, float y1, float radius, float& nx,
                            float& ny) {
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  const float qx = std::fabs(x - cx) - ((x1 - x0) * 0.5f - radius);
  const float qy = std::fabs(y - cy) - ((y1 - y0) * 0.5f - radius);
  const float sx = x < cx ? -1.0f : 1.0f, sy = y < cy ? -1.0f : 1.0f;
  if (qx > 0.0f && qy > 0.0f) {
    const float len = std::sqrt(qx * qx + qy * qy);
    nx = sx * qx / len;
    ny = sy * qy / len;
  } else if (qx > qy) {
    nx = sx;
    ny = 0.0f;
  } else {
    nx = 0.0f;
    ny = sy;
  }
}

// Approximate signed distance to an axis-aligned ellipse (exact for a circle).
inline float EllipseSdf(float x, float y, float cx, float cy, float rx, float ry) {
  const float u = (x - cx) / rx, v = (y - cy) / ry;
  return (std::sqrt(u * u + v * v) - 1.0f) * std::min(rx, ry);
}

struct Box {
  float x0, y0, x1, y1;
};

// Premultiplied RGBA in floating point, channels 0..255, alpha 0..1.
class Canvas {
 public:
  Canvas(int width, int height, float scale) : w_(width), h_(height), s_(scale), px_(size_t(width) * size_t(height)) {}

  int Width() const { return w_; }
  int Height() const { return h_; }
  float PixelScale() const { return s_; }

  // Composites colour c with opacity a over pixel (px, py).
  void Blend(int px, int py, Rgb c, float a) {
    if (px < 0 || py < 0 || px >= w_ || py >= h_ || a <= 0.0f) return;
    a = std::min(a, 1.0f);
    Px& d = px_[size_t(py) * size_t(w_) + size_t(px)];
    const float k = 1.0f - a;
    d.r = c.r * a + d.r * k;
    d.g = c.g * a + d.g * k;
    d.b = c.b * a + d.b * k;
    d.a = a + d.a * k;
  }

  // Paints paint(x, y) -> Rgba wherever sdf(x, y) < 0, both in logical coordinates, inside `bounds`.
  template <class Sdf, class Paint>
  void Fill(Box bounds, Sdf&& sdf, Paint&& paint, float opacity = 1.0f) {
    const int px0 = std::max(0, int(std::floor(bounds.x0 * s_)) - 1);
    const int py0 = std::max(0, int(std::floor(bounds.y0 * s_)) - 1);
    const int px1 = std::min(w_ - 1, int(std::ceil(bounds.x1 * s_)) + 1);
    const int py1 = std::min(h_ - 1, int(std::ceil(bounds.y1 * s_)) + 1);
    for (int py = py0; py <= py1; ++py) {
      const float y = (float(py) + 0.5f) / s_;
      for (int px = px0; px <= px1; ++px) {
        const float x = (float(px) + 0.5f) / s_;
        const float cover = Clamp01(0.5f - sdf(x, y) * s_);
        if (cover <= 0.0f) continue;
        const Rgba c = paint(x, y);
        Blend(px, py, {c.r, c.g, c.b}, cover * c.a * opacity);
      }
    }
  }

  template <class Paint>
  void FillRoundRect(float x0, float y0, float x1, float y1, float radius, Paint&& paint, float opacity = 1.0f) {
    Fill(
        {x0, y0, x1, y1}, [=](float x, float y) { return RoundRectSdf(x, y, x0, y0, x1, y1, radius); }, paint, opacity);
  }

  void FillRect(float x0, float y0, float x1, float y1, Rgb c, float opacity = 1.0f) {
    FillRoundRect(
        x0, y0, x1, y1, 0.0f, [=](float, float) { return Opaque(c); }, opacity);
  }

  // A ring between a rounded rectangle and a second one inside it.
  template <class Paint>
  void FillRim(Box outer, float outerRadius, Box inner, float innerRadius, Paint&& paint, float opacity = 1.0f) {
    Fill(
        outer,
        [=](float x, float y) {
          const float a = RoundRectSdf(x, y, outer.x0, outer.y0, outer.x1, outer.y1, outerRadius);
          const float b = RoundRectSdf(x, y, inner.x0, inner.y0, inner.x1, inner.y1, innerRadius);
          return std::max(a, -b);
        },
        paint, opacity);
  }

  // Coverage mask painting, for text: mask holds coverage 0..1 for the pixel block at (mx, my).
  template <class Paint>
  void FillMask(const std::vector<float>& mask, int mx, int my, int mw, int mh, Paint&& paint, float opacity = 1.0f) {
    for (int j = 0; j < mh; ++j)
      for (int i = 0; i < mw; ++i) {
        const float cover = mask[size_t(j) * size_t(mw) + size_t(i)];
        if (cover <= 0.0f) continue;
        const float x = (float(mx + i) + 0.5f) / s_, y = (float(my + j) + 0.5f) / s_;
        const Rgba c = paint(x, y);
        Blend(mx + i, my + j, {c.r, c.g, c.b}, std::min(cover, 1.0f) * c.a * opacity);
      }
  }

  // Applies f(x, y, rgb) -> rgb to every pixel of an opaque image inside `bounds` (logical).
  template <class F>
  void Modify(Box bounds, F&& f) {
    const int px0 = std::max(0, int(std::floor(bounds.x0 * s_)));
    const int py0 = std::max(0, int(std::floor(bounds.y0 * s_)));
    const int px1 = std::min(w_ - 1, int(std::ceil(bounds.x1 * s_)));
    const int py1 = std::min(h_ - 1, int(std::ceil(bounds.y1 * s_)));
    for (int py = py0; py <= py1; ++py)
      for (int px = px0; px <= px1; ++px) {
        Px& d = px_[size_t(py) * size_t(w_) + size_t(px)];
        const Rgb c = f(px, py, Rgb{d.r, d.g, d.b});
        d.r = c.r;
        d.g = c.g;
        d.b = c.b;
      }
  }

  Rgba At(int px, int py) const {
    const Px& d = px_[size_t(py) * size_t(w_) + size_t(px)];
    return {d.r, d.g, d.b, d.a};
  }

  // 8-bit output; `alpha` selects RGBA (un-premultiplied) instead of RGB.
  std::vector<unsigned char> Encode8(bool alpha) const {
    const int n = alpha ? 4 : 3;
    std::vector<unsigned char> out(px_.size() * size_t(n));
    for (size_t i = 0; i < px_.size(); ++i) {
      const Px& d = px_[i];
      float r = d.r, g = d.g, b = d.b;
      if (alpha) {
        const float inv = d.a > 0.0f ? 1.0f / d.a : 0.0f;
        r *= inv;
        g *= inv;
        b *= inv;
      }
      out[i * size_t(n) + 0] = To8(r);
      out[i * size_t(n) + 1] = To8(g);
      out[i * size_t(n) + 2] = To8(b);
      if (alpha) out[i * size_t(n) + 3] = To8(d.a * 255.0f);
    }
    return out;
  }

  static unsigned char To8(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(int(v + 0.5f));
  }

 private:
  struct Px {
    float r = 0, g = 0, b = 0, a = 0;
  };
  int w_, h_;
  float s_;
  std::vector<Px> px_;
};

// Deterministic integer hash noise.
inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Uniform in [-0.5, 0.5).
inline float HashNoise(int x, int y, uint32_t seed) {
  return float(Hash(uint32_t(x), uint32_t(y), seed) >> 8) * (1.0f / 16777216.0f) - 0.5f;
}

// Smooth one-dimensional value noise along x for a given row, in [-0.5, 0.5).
inline float ValueNoise(float x, int row, uint32_t seed) {
  const float fl = std::floor(x);
  const int i = int(fl);
  const float f = Smooth(x - fl);
  return Lerp(HashNoise(i, row, seed), HashNoise(i + 1, row, seed), f);
}

}  // namespace faceplate
