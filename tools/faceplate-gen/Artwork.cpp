/*
 * Paints the artwork of an audio level-meter panel into a Canvas in memory: DrawFaceplate returns
 * an opaque picture, DrawScaleOverlay a transparent one with ticks and optional labels.
 * Coordinates are logical editor units, and the Canvas multiplies them by three. The helpers keep
 * no state and composite straight onto the canvas they are given, so call order is stacking order:
 * background first, and a shadow before the shape that casts it. Shapes reach Canvas::Fill as a
 * signed distance, which gives edge coverage, and a paint function, which gives the colour at a
 * point. Fonts::Load has to succeed first, because text is sized from font metrics.
 */
#include "Artwork.h"

#include <cmath>
#include <string>

#include "editor/DesignGrid.h"

namespace faceplate {
namespace {

using kelvane::grid::X;

// Design-grid rows of the outer level scale, 0 dB down to -48 dB in 3 dB steps.
constexpr float kLevelRows[17] = {547,  628,  710,  792,  870,  953,  1031, 1103, 1176,
                                  1245, 1310, 1374, 1438, 1501, 1565, 1629, 1694};

// k must be 0 to 16; nothing here checks it, and 17 would read past the table.
float LevelRow(int k) { return kLevelRows[k] * kelvane::grid::kSy; }

// Row of dynamic scale tick i, exactly as the code-drawn ticks compute it.
float DynamicRow(int i) { return std::round((float(i) * 31.833334f + 547.0f) * 0.400390625f); }

// Channels are floats on a 0..255 scale. Shading may leave that range while painting, since values
// are clamped only when Canvas::To8 converts them to bytes.
const Rgb kSurround{18, 19, 20};
const Rgb kLabelWhite{232, 235, 235};
const Rgb kTickWhite{226, 229, 229};
const Rgb kScaleRed{240, 3, 3};
const Rgb kOrange{255, 153, 28};
const Rgb kOrangeHot{228, 172, 108};
const Rgb kRimGrey{56, 57, 57};
const Rgb kGrooveInterior{43, 46, 48};
const Rgb kScreen{5, 6, 7};

// The colour stays unmultiplied here; Canvas::Blend applies the alpha, so scaling the channels
// beforehand would darken the result twice.
Rgba Solid(Rgb c, float a = 1.0f) { return {c.r, c.g, c.b, a}; }

// Vertical two-colour gradient.
auto VerticalGradient(float y0, Rgb top, float y1, Rgb bottom) {
  // Everything is captured by value because the returned function outlives this call. The clamp
  // holds the end colours beyond y0 and y1, which must differ to avoid dividing by zero.
  return [=](float, float y) { return Opaque(Mix(top, bottom, Clamp01((y - y0) / (y1 - y0)))); };
}

// Faint horizontal brushing of the face, in grey levels around zero.
float Brushed(float x, float y) {
  // Back to image pixel indices: the centre of pixel 10 is x = 3.5, and 3.5 * 3 = 10.5 truncates
  // to 10. The texture is therefore tied to the image grid, and overlapping shapes that use it
  // share the same pattern.
  const int px = int(x * kPixelsPerLogical), py = int(y * kPixelsPerLogical);
  // HashNoise stays within half a unit of zero, so a row slides by up to 20 pixels. Without this
  // the noise cells would start at the same x in all rows and show as vertical seams.
  const float shift = 40.0f * HashNoise(py, 7, 3);
  const float streak =
      0.6f * ValueNoise((float(px) + shift) / 61.0f, py, 11) + 0.35f * ValueNoise((float(px) - shift) / 13.0f, py, 12);
  // Integer division gives rows 4 and 5 the same second term, which makes some of the brushing two
  // pixels thick.
  const float row = 0.5f * HashNoise(py, 0, 13) + 0.25f * HashNoise(py / 2, 1, 13);
  const float grain = HashNoise(px, py, 14);
  // With these weights the sum stays within about 2 grey levels of zero; callers scale it to suit
  // their surface.
  return 2.4f * streak + 1.1f * row + 0.9f * grain;
}

Rgb FaceColour(float x, float y) {
  // The grey falls from 15.6 at the top to 13.8 at y = 820, plus up to 0.8 on the centre line x =
  // 130, fading to nothing at the sides.
  const float light = 15.6f - 1.8f * (y / 820.0f) + 0.8f * (1.0f - std::fabs(x - 130.0f) / 130.0f);
  const float v = light + Brushed(x, y);
  return {v - 0.4f, v, v + 0.5f};
}

// A soft dark halo around a rounded rectangle, as if it sat slightly above or below the face.
void Shadow(Canvas& c, Box b, float radius, float blur, float dy, float opacity) {
  // The halo also fills the area under the shape, so call this before drawing the shape itself.
  // blur must be above zero, as it is a divisor below.
  const Box s{b.x0, b.y0 + dy, b.x1, b.y1 + dy};
  c.Fill(
      {s.x0 - blur, s.y0 - blur, s.x1 + blur, s.y1 + blur},
      [=](float x, float y) { return RoundRectSdf(x, y, s.x0, s.y0, s.x1, s.y1, radius) - blur; },
      [=](float x, float y) {
        // Distances inside the shape are flattened to 0, giving full strength there. With blur =
        // 2, a point 1 unit outside gets 1 - Smooth(0.5) = 0.5, and at 2 units the halo has faded
        // out.
        const float d = std::max(RoundRectSdf(x, y, s.x0, s.y0, s.x1, s.y1, radius), 0.0f);
        return Solid({0, 0, 0}, 1.0f - Smooth(d / blur));
      },
      opacity);
}

// Light comes from above, a little from the left and from in front.
constexpr float kLightX = -0.28f, kLightY = -0.78f, kLightZ = 0.56f;

// A raised rounded rim `width` wide inside `outer`: its cross-section is a half-round moulding,
// so the outer half of the upper side and the inner half of the lower side face the light.
void BevelRim(Canvas& c, Box outer, float radius, float width, float base, float contrast, float shine) {
  // Paints the ring alone and leaves the middle untouched. Where width exceeds radius, as in
  // DrawGroove with 2.4 and 2.0, the inner radius is held at 0 instead of going negative.
  const Box inner{outer.x0 + width, outer.y0 + width, outer.x1 - width, outer.y1 - width};
  c.FillRim(outer, radius, inner, std::max(radius - width, 0.0f), [=](float x, float y) {
    float nx = 0, ny = 0;
    RoundRectNormal(x, y, outer.x0, outer.y0, outer.x1, outer.y1, radius, nx, ny);
    const float d = -RoundRectSdf(x, y, outer.x0, outer.y0, outer.x1, outer.y1, radius);
    // The angle runs from 0 at the outer edge to pi at the inner edge, so cs swings from 1 to -1
    // and flips the outline normal halfway across. On the top side, dot goes from 0.78 through
    // 0.56 at the crest to -0.78.
    const float a = Clamp01(d / width) * 3.14159265f;
    const float cs = std::cos(a), sn = std::sin(a);
    const float dot = (nx * kLightX + ny * kLightY) * cs + kLightZ * sn;
    // The exponent is even, so a negative dot would come back positive and put a highlight on the
    // side facing away from the light; the max prevents that.
    const float specular = std::pow(std::max(dot, 0.0f), 12.0f);
    const float v = base + contrast * dot + shine * specular + 1.2f * Brushed(x, y);
    return Opaque({v - 1.0f, v, v + 1.5f});
  });
}

// ---------------------------------------------------------------------------------------------
// Frame and face

void DrawFrameAndFace(Canvas& c) {
  // Covers the full 260 x 820 area, which makes all pixels opaque. Later blending then keeps alpha
  // at 1.
  c.FillRect(0, 0, 260, 820, kSurround);
  const Box outer{6.0f, 5.3f, 253.7f, 807.3f};
  const Box inner{7.0f, 6.3f, 252.7f, 806.3f};
  // The face goes down before the rim, so the rim's anti-aliased inner edge blends with the face
  // colour and not with the surround.
  c.FillRoundRect(inner.x0, inner.y0, inner.x1, inner.y1, 6.0f,
                  [](float x, float y) { return Opaque(FaceColour(x, y)); });

  const float cx = (outer.x0 + outer.x1) * 0.5f;
  // Half the width less the 7-unit corner radius, so the light reaches zero where the corners
  // begin to curve.
  const float half = (outer.x1 - outer.x0) * 0.5f - 7.0f;
  // Lit strength of the top and bottom edges: brightest at the middle, gone at the corners.
  auto edgeLight = [=](float x) {
    // Halfway to a corner t = 0.5, so w = 0.75 and the strength is about 0.56. Squaring w makes
    // the light fade out gently instead of stopping abruptly.
    const float t = Clamp01(std::fabs(x - cx) / half);
    const float w = 1.0f - t * t;
    return w * w;
  };
  c.FillRim(outer, 7.0f, inner, 6.0f, [=](float x, float y) {
    Rgb col = kRimGrey;
    // The rim is 1 unit thick, but these bands are 3 deep, so they take in part of the corner
    // curves. edgeLight is zero there, which leaves plain grey.
    const bool top = y<outer.y0 + 3.0f, bottom = y> outer.y1 - 3.0f;
    if (top || bottom) {
      const float d = -RoundRectSdf(x, y, outer.x0, outer.y0, outer.x1, outer.y1, 7.0f);  // 0..1 into the rim
      // Peaks at 1 along the middle of the rim's thickness and drops to 0 at both edges, giving
      // the hot colour a thin central line.
      const float core = Clamp01(1.0f - std::fabs(d - 0.5f) * 2.0f);
      const Rgb lit = Mix(kOrange, kOrangeHot, core * core);
      col = Mix(kRimGrey, lit, edgeLight(x));
    } else {
      // The sides catch a little light near the top.
      col = Add(kRimGrey, 6.0f * (1.0f - Clamp01((y - 10.0f) / 400.0f)));
    }
    return Opaque(col);
  });

  // Orange light spilling onto the face just inside the lit edges.
  c.Fill(
      {inner.x0, inner.y0, inner.x1, inner.y0 + 4.0f},
      [=](float x, float y) { return RoundRectSdf(x, y, inner.x0, inner.y0, inner.x1, inner.y1, 6.0f); },
      [=](float x, float y) { return Solid(kOrange, 0.12f * edgeLight(x) * std::exp(-(y - inner.y0) / 1.1f)); });
  // Mirrors the upper spill, slightly weaker. The bounds end the strip, not the distance function,
  // which describes the whole face; after 4 units the exponential is under 3 percent, so the cut
  // does not show.
  c.Fill(
      {inner.x0, inner.y1 - 4.0f, inner.x1, inner.y1},
      [=](float x, float y) { return RoundRectSdf(x, y, inner.x0, inner.y0, inner.x1, inner.y1, 6.0f); },
      [=](float x, float y) { return Solid(kOrange, 0.10f * edgeLight(x) * std::exp(-(inner.y1 - y) / 1.1f)); });
}

// A cross-head screw holding the face plate, sunk in a small counterbore.
void DrawScrew(Canvas& c, float cx, float cy) {
  const float r = 3.0f;
  // The negative offset moves the shadow upwards, in keeping with a recess whose upper wall is
  // dark.
  Shadow(c, {cx - r - 0.4f, cy - r - 0.4f, cx + r + 0.4f, cy + r + 0.4f}, r + 0.4f, 0.8f, -0.3f, 0.8f);
  // The head painted next hides all but a 0.6-unit ring of this disc. Its gradient is dark at the
  // top and lighter at the bottom, the reverse of a raised part.
  c.Fill(
      {cx - r - 0.6f, cy - r - 0.6f, cx + r + 0.6f, cy + r + 0.6f},
      [=](float x, float y) { return EllipseSdf(x, y, cx, cy, r + 0.6f, r + 0.6f); },
      [=](float, float y) { return Opaque(Grey(Lerp(4.0f, 34.0f, Clamp01((y - cy + r) / (2.0f * r))))); });
  c.Fill(
      {cx - r, cy - r, cx + r, cy + r}, [=](float x, float y) { return EllipseSdf(x, y, cx, cy, r, r); },
      [=](float x, float y) {
        const float dx = (x - cx) / r, dy = (y - cy) / r;
        // The surface normal is (0.7 dx, 0.7 dy, nz). As 0.7 squared is about 0.5, its length
        // stays near 1, and at the edge of the head it tilts by about 45 degrees, like a shallow
        // dome.
        const float nz = std::sqrt(std::max(0.0f, 1.0f - 0.5f * (dx * dx + dy * dy)));
        const float dot = (dx * 0.7f * kLightX + dy * 0.7f * kLightY) + kLightZ * nz;
        const float specular = std::pow(std::max(dot, 0.0f), 20.0f);
        const float v = 62.0f + 64.0f * dot + 80.0f * specular + 3.0f * ValueNoise(x * 9.0f, int(y * 3.0f), 31);
        return Opaque({v, v + 1.0f, v + 2.0f});
      });
  // Pass 0 draws the horizontal arm and pass 1 the vertical one. In each, a lighter copy is laid
  // 0.25 lower first, and the dark slot then covers all but its bottom sliver, which reads as a
  // lit lower edge.
  for (int k = 0; k < 2; ++k) {
    const float hx = k == 0 ? 2.1f : 0.38f, hy = k == 0 ? 0.38f : 2.1f;
    c.FillRoundRect(
        cx - hx, cy - hy + 0.25f, cx + hx, cy + hy + 0.25f, 0.3f, [](float, float) { return Opaque(Grey(70)); }, 0.6f);
    c.FillRoundRect(cx - hx, cy - hy, cx + hx, cy + hy, 0.3f, [](float, float) { return Opaque(Grey(8)); });
  }
}

// ---------------------------------------------------------------------------------------------
// Header

void DrawHeader(Canvas& c, const Fonts& f) {
  // Emblem: an orange metal ring around a dark disc carrying a white K.
  const float ex = 52.5f, ey = 37.65f, rx = 16.5f, ry = 17.35f;
  // A corner radius equal to half the width turns the box into a near ellipse, close enough under
  // a blurred edge.
  Shadow(c, {ex - rx, ey - ry, ex + rx, ey + ry}, rx, 2.0f, 0.8f, 0.7f);
  const Box eb{ex - rx, ey - ry, ex + rx, ey + ry};
  c.Fill(
      eb, [=](float x, float y) { return EllipseSdf(x, y, ex, ey, rx, ry); },
      [=](float x, float y) {
        const float t = Clamp01((y - eb.y0) / (eb.y1 - eb.y0));
        Rgb ring = Mix(Rgb{255, 186, 92}, Rgb{196, 92, 8}, Smooth(t));
        // Specular sheen on the upper left of the ring.
        const float a = std::atan2(y - ey, x - ex);
        // y grows downwards, so an angle of -2.2 radians points up and to the left. The lobe is
        // down to about 1 percent where atan2 jumps from -pi to pi, so no visible seam forms on
        // the left.
        const float sheen = std::exp(-std::pow((a + 2.2f) / 0.45f, 2.0f));
        ring = Mix(ring, Rgb{255, 236, 200}, 0.6f * sheen);
        return Opaque(ring);
      });
  const float ir = 0.84f;
  c.Fill(
      eb, [=](float x, float y) { return EllipseSdf(x, y, ex, ey, rx * ir, ry * ir); },
      [=](float x, float y) {
        // The + 6 places the centre of the glow 6 units above the centre of the emblem.
        const float dx = (x - ex) / (rx * ir), dy = (y - ey + 6.0f) / (ry * ir);
        const float glow = Clamp01(1.0f - std::sqrt(dx * dx + dy * dy) * 0.9f);
        return Opaque(Add(Rgb{16, 17, 19}, 20.0f * glow * glow));
      });
  // A thin bright inner edge where the ring meets the disc.
  c.Fill(
      eb,
      [=](float x, float y) {
        // The absolute value turns the filled ellipse into an outline: points within 0.22 of the
        // curve count as inside, a line about 0.44 wide.
        return std::fabs(EllipseSdf(x, y, ex, ey, rx * (ir + 0.005f), ry * (ir + 0.005f))) - 0.22f;
      },
      [=](float, float y) {
        return Solid({255, 214, 150}, 0.35f + 0.4f * Clamp01((ey - y) / ry));
      });
  {
    // Dividing the wanted capital height by the font's height for em 1 gives the em size; Label
    // does the same.
    const float em = 14.5f / f.bold.CapHeight();
    const Box ink = f.bold.Ink("K", em, 0);
    // Centres the visible ink, not the advance width or the line box, so side bearings do not push
    // the letter off the middle of the disc.
    const float ox = ex - (ink.x0 + ink.x1) * 0.5f, base = ey - (ink.y0 + ink.y1) * 0.5f;
    f.bold.Draw(c, "K", em, 0, ox + 0.25f, base + 0.5f, [](float, float) { return Solid({0, 0, 0}, 0.7f); });
    f.bold.Draw(c, "K", em, 0, ox, base, [=](float, float y) {
      return Opaque(Mix(Rgb{255, 255, 255}, Rgb{214, 218, 220}, Clamp01((y - (ey - 9.0f)) / 18.0f)));
    });
  }

  // Lettering: wide-tracked capitals, the V in orange.
  {
    const Fit fit = FitInk(f.bold, "KELVANE", {79.0f, 24.3f, 223.7f, 39.0f});
    // The V is found by measuring prefixes: its span runs from the end of the ink of KEL to the
    // end of the ink of KELV. Both must use the em and tracking of the drawn word, or the colour
    // change would miss the letter.
    const Box kel = f.bold.Ink("KEL", fit.em, fit.tracking);
    const Box kelv = f.bold.Ink("KELV", fit.em, fit.tracking);
    const float v0 = fit.origin.x + kel.x1 + 1.0f, v1 = fit.origin.x + kelv.x1 + 0.5f;
    f.bold.Draw(c, "KELVANE", fit.em, fit.tracking, fit.origin.x + 0.3f, fit.origin.baseline + 0.5f, [](float, float) {
      return Solid({0, 0, 0}, 0.8f);
    });
    f.bold.Draw(c, "KELVANE", fit.em, fit.tracking, fit.origin.x, fit.origin.baseline, [=](float x, float y) {
      // 24.3 and 14.7 are the top and height of the box given to FitInk above; change them
      // together.
      const float t = Clamp01((y - 24.3f) / 14.7f);
      if (x > v0 && x < v1) return Opaque(Mix(Rgb{255, 178, 64}, Rgb{238, 118, 10}, t));
      return Opaque(Mix(Rgb{255, 255, 255}, Rgb{218, 222, 224}, t));
    });
  }
  // Product title.
  {
    const Fit fit = FitInk(f.regular, "Quorell by Kelvane", {79.3f, 46.3f, 197.0f, 57.7f});
    f.regular.Draw(c, "Quorell by Kelvane", fit.em, fit.tracking, fit.origin.x, fit.origin.baseline,
                   [](float, float) { return Opaque(Grey(190)); });
  }

  // Glowing rule under the header.
  const float rx0 = 25.0f, rx1 = 236.0f, rcx = (rx0 + rx1) * 0.5f, rcy = 69.5f;
  auto intensity = [=](float x) {
    // Halfway to an end t = 0.5 and the result is 0.75 to the power 1.5, about 0.65. The clamp
    // keeps the base from going negative, which would make pow return NaN.
    const float t = Clamp01(std::fabs(x - rcx) / (rcx - rx0));
    return std::pow(1.0f - t * t, 1.5f);
  };
  // A wide, soft halo goes down before the sharp core. At the strip's edge, 3.5 units out, the
  // Gaussian is practically zero, so its border is invisible.
  c.Fill(
      {rx0, rcy - 3.5f, rx1, rcy + 3.5f},
      [=](float x, float y) { return RoundRectSdf(x, y, rx0, rcy - 3.5f, rx1, rcy + 3.5f, 0); },
      [=](float x, float y) {
        const float d = (y - rcy) / 1.05f;
        return Solid({255, 136, 24}, 0.55f * intensity(x) * std::exp(-d * d));
      });
  c.Fill(
      {rx0, rcy - 0.6f, rx1, rcy + 0.6f},
      [=](float x, float y) { return RoundRectSdf(x, y, rx0, rcy - 0.55f, rx1, rcy + 0.55f, 0.55f); },
      [=](float x, float) {
        // The core turns fully opaque once i passes about 0.71 and drops to 0.15 at the ends,
        // while squaring i keeps the pale colour near the middle.
        const float i = intensity(x);
        return Solid(Mix(Rgb{238, 112, 12}, Rgb{253, 218, 144}, i * i), Clamp01(0.15f + 1.2f * i));
      });
}

// ---------------------------------------------------------------------------------------------
// Labels

void Label(Canvas& c, const Font& font, std::string_view text, float cap, Align align, float x, float capMiddle,
           Rgb colour) {
  // Sizes text by capital height, so labels given the same cap and capMiddle line up whatever
  // letters they contain.
  const float em = cap / font.CapHeight();
  const Placement p = PlaceByCaps(font, text, em, 0, align, x, capMiddle);
  font.Draw(c, text, em, 0, p.x, p.baseline, [=](float, float) { return Opaque(colour); });
}

// Unlike Label, the target box decides size and tracking here, so two labels may end up with
// different em sizes.
void LabelFit(Canvas& c, const Font& font, std::string_view text, Box box, Rgb colour) {
  const Fit fit = FitInk(font, text, box);
  font.Draw(c, text, fit.em, fit.tracking, fit.origin.x, fit.origin.baseline,
            [=](float, float) { return Opaque(colour); });
}

// ---------------------------------------------------------------------------------------------
// Balance and correlation grooves

void DrawGroove(Canvas& c, Box rim, Box interior) {
  // Order matters: the bevel is 2.4 wide, but the balance interior starts 1.7 from the left and
  // 1.3 from the bottom of the rim. Painting the interior last trims the bevel to the right width.
  Shadow(c, rim, 2.0f, 1.6f, 0.6f, 0.6f);
  c.FillRoundRect(rim.x0, rim.y0, rim.x1, rim.y1, 1.6f, [](float, float) { return Opaque(Grey(96)); });
  BevelRim(c, rim, 2.0f, 2.4f, 92.0f, 44.0f, 40.0f);
  c.FillRect(interior.x0, interior.y0, interior.x1, interior.y1, kGrooveInterior);
  // Inner shadow under the upper lip.
  c.Fill(
      {interior.x0, interior.y0, interior.x1, interior.y0 + 1.2f},
      [=](float x, float y) { return RoundRectSdf(x, y, interior.x0, interior.y0, interior.x1, interior.y1, 0); },
      [=](float, float y) {
        return Solid({20, 22, 23}, 0.6f * std::exp(-(y - interior.y0) / 0.35f));
      });

  // 35 dividers on the groove's 0..1 scale.
  for (int k = 0; k < 35; ++k) {
    // The positions are absolute, from 31.3 to 226.12, and do not follow the interior argument.
    // They suit both callers because the two grooves share the same x range; a groove placed
    // elsewhere would need its own.
    const float x = 31.3f + 5.73f * float(k);
    c.FillRect(x - 1.0f / 6.0f, interior.y0 + 0.7f, x + 1.0f / 6.0f, interior.y1 - 0.7f, {52, 56, 58});
  }
  // Centre mark with short serifs, two image pixels wide, centred on the groove's middle.
  const float mx = X(341);
  const Rgb mark{54, 60, 60};
  c.FillRect(mx - 1.0f / 3.0f, interior.y0, mx + 1.0f / 3.0f, interior.y1, mark);
  c.FillRect(mx - 1.0f, interior.y0, mx + 1.0f, interior.y0 + 2.0f / 3.0f, mark);
  c.FillRect(mx - 1.0f, interior.y1 - 2.0f / 3.0f, mx + 1.0f, interior.y1, mark);
}

void DrawIndicatorBlocks(Canvas& c, const Fonts& f) {
  const float cap = 7.5f;
  Label(c, f.label, "12L", cap, Align::Left, 26.3f, 86.65f, kLabelWhite);
  Label(c, f.label, "Balance", cap, Align::Centre, 131.5f, 86.65f, kLabelWhite);
  Label(c, f.label, "12R", cap, Align::Right, 234.7f, 86.65f, kLabelWhite);
  DrawGroove(c, {27.0f, 95.3f, 234.0f, 113.0f}, {28.7f, 97.7f, 232.3f, 111.7f});

  Label(c, f.label, "-1", cap, Align::Left, 27.0f, 124.9f, kLabelWhite);
  Label(c, f.label, "Correlation", cap, Align::Centre, 130.8f, 124.9f, kLabelWhite);
  Label(c, f.label, "+1", cap, Align::Right, 234.3f, 124.9f, kLabelWhite);
  DrawGroove(c, {27.0f, 133.7f, 234.0f, 152.7f}, {28.7f, 136.7f, 232.3f, 150.7f});
}

// ---------------------------------------------------------------------------------------------
// Readout screens

void DrawScreen(Canvas& c, Box in) {
  // The caller passes the dark glass area; the frame adds 2 units around it and the lip another
  // 0.4. Neighbouring screens need more than 4.8 between them: the two middle ones are 5.6 apart,
  // leaving 0.8 of face.
  const Box bevel{in.x0 - 2.0f, in.y0 - 2.0f, in.x1 + 2.0f, in.y1 + 2.0f};
  // Light catches the lower lip of the recess.
  c.FillRoundRect(bevel.x0 - 0.4f, bevel.y0 - 0.4f, bevel.x1 + 0.4f, bevel.y1 + 0.4f, 2.2f,
                  VerticalGradient(bevel.y0, Grey(8), bevel.y1, Grey(62)));
  c.FillRoundRect(bevel.x0, bevel.y0, bevel.x1, bevel.y1, 1.8f, [=](float x, float y) {
    const float t = Clamp01((y - bevel.y0) / (bevel.y1 - bevel.y0));
    // Adds up to 3 grey levels towards the right wall, the one facing light from the left.
    const float side = Clamp01((x - bevel.x0) / (bevel.x1 - bevel.x0));
    return Opaque(Add(Mix(Rgb{3, 3, 4}, Rgb{30, 32, 34}, Smooth(t)), 3.0f * side));
  });
  c.FillRect(in.x0, in.y0, in.x1, in.y1, kScreen);
  // Faint glass reflection along the top of the screen.
  c.Fill(
      {in.x0, in.y0, in.x1, in.y0 + 1.5f},
      [=](float x, float y) { return RoundRectSdf(x, y, in.x0, in.y0, in.x1, in.y1, 0); },
      [=](float, float y) {
        return Solid({40, 44, 48}, 0.18f * std::exp(-(y - in.y0) / 0.5f));
      });
}

void DrawReadouts(Canvas& c, const Fonts& f) {
  DrawScreen(c, {49.7f, 167.7f, 83.0f, 178.3f});
  DrawScreen(c, {178.7f, 167.7f, 212.0f, 178.3f});
  DrawScreen(c, {50.0f, 187.0f, 83.3f, 198.3f});
  DrawScreen(c, {93.0f, 186.7f, 127.7f, 198.7f});
  DrawScreen(c, {133.3f, 186.7f, 168.7f, 198.7f});
  DrawScreen(c, {179.7f, 186.7f, 211.7f, 198.7f});

  LabelFit(c, f.label, "Peak", {18.0f, 169.0f, 39.7f, 177.3f}, kLabelWhite);
  LabelFit(c, f.label, "Rms", {20.0f, 189.0f, 39.3f, 196.7f}, kLabelWhite);
  LabelFit(c, f.label, "Peak", {221.3f, 169.0f, 243.0f, 177.3f}, kLabelWhite);
  LabelFit(c, f.label, "Rms", {221.7f, 189.0f, 241.0f, 196.7f}, kLabelWhite);
  {
    // Measures the ink at em 1 to learn its height, then scales it to exactly 10 units, from 169.3
    // to 179.3. Ink height is used because the y descends below the baseline; the width is left to
    // follow.
    const Box unit = f.label.Ink("Dynamic", 1.0f, 0);
    const float em = (179.3f - 169.3f) / (unit.y1 - unit.y0);
    const Box ink = f.label.Ink("Dynamic", em, 0);
    // Ink coordinates are relative to the text origin, so subtracting ink.y0 puts the top of the
    // ink at 169.3 and subtracting the ink's middle centres it on x = 131.
    f.label.Draw(c, "Dynamic", em, 0, 131.0f - (ink.x0 + ink.x1) * 0.5f, 169.3f - ink.y0,
                 [](float, float) { return Opaque(kLabelWhite); });
  }
}

// ---------------------------------------------------------------------------------------------
// Outer dB scales

void DrawOuterScales(Canvas& c, const Fonts& f) {
  const float half = 0.5f;  // ticks are one logical pixel thick
  for (int k = 0; k < 17; ++k) {
    const float y = LevelRow(k);
    // These are the -6 and -12 marks, as the label is minus three times k.
    const bool red = k == 2 || k == 4;
    const Rgb col = red ? kScaleRed : kTickWhite;
    c.FillRect(41.0f, y - half, 44.7f, y + half, col);
    c.FillRect(216.0f, y - half, 220.0f, y + half, col);
    const std::string text = k == 0 ? "0" : "-" + std::to_string(3 * k);
    Label(c, f.label, text, 7.3f, Align::Centre, 27.7f, y, red ? kScaleRed : kLabelWhite);
    Label(c, f.label, text, 7.3f, Align::Centre, 232.7f, y, red ? kScaleRed : kLabelWhite);
    // The last mark has no following interval, and LevelRow(17) would be out of range.
    if (k == 16) break;
    const float next = LevelRow(k + 1);
    for (int j = 1; j <= 2; ++j) {
      // Divides the gap into thirds, one per dB. The rows are unevenly spaced, so this is done per
      // interval: between rows 547 and 628 the small ticks fall on 574 and 601 before scaling.
      const float ym = y + (next - y) * float(j) / 3.0f;
      c.FillRect(42.7f, ym - half, 44.7f, ym + half, kTickWhite);
      c.FillRect(216.3f, ym - half, 218.3f, ym + half, kTickWhite);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Bar area

// Shading of a glass tube seen from the front, lit from the upper left: a dark body, a broad soft
// reflection with a crisp glint over the left third, a faint one near the right wall, a rounded
// cap of light at the top and a little light gathered at the foot.
Rgba Glass(Box t, float x, float y) {
  // u runs 0 to 1 across the tube, so the highlights scale with its width, whereas v is in logical
  // units from the top and keeps the cap the same height in any tube.
  const float u = Clamp01((x - t.x0) / (t.x1 - t.x0));
  const float v = y - t.y0;
  // The fifth power keeps the middle flat and darkens near the walls: shade is 1 at the centre,
  // about 0.8 at u = 0.1 and 0.4 at the wall.
  const float edge = std::pow(std::fabs(2.0f * u - 1.0f), 5.0f);
  const float shade = 1.0f - 0.6f * edge;
  // This and the next two are bumps: a centre, and a half-width where they reach zero. Here the
  // light spans u from 0.07 to 0.41; Smooth clamps the negative values outside.
  const float band = Smooth(1.0f - std::fabs(u - 0.24f) / 0.17f);
  const float glint = Smooth(1.0f - std::fabs(u - 0.17f) / 0.035f);
  const float right = Smooth(1.0f - std::fabs(u - 0.86f) / 0.045f);
  const float cu = (u - 0.5f) / 0.44f, cv = (v - 3.4f) / 3.1f;
  const float capDist = std::sqrt(cu * cu + cv * cv);
  // The factor 2.2 gives a solid centre with a soft border: full strength holds up to a capDist of
  // about 0.55 and then fades to zero at 1.
  const float cap = Smooth((1.0f - capDist) * 2.2f) * (0.55f + 0.45f * Smooth(1.0f - std::fabs(u - 0.35f) / 0.4f));
  const float foot = std::exp(-(t.y1 - y) / 1.8f) * Smooth(1.0f - std::fabs(u - 0.45f) / 0.42f);
  // Weakens the long reflections by up to 30 percent down the tube. The 470 is fixed and close to
  // the 478-unit height of the tubes drawn by DrawBarArea.
  const float depth = Clamp01(v / 470.0f);
  const float fade = 1.0f - 0.3f * depth;
  const float lift = (19.0f * band + 30.0f * glint + 9.0f * right) * fade + 34.0f * cap + 9.0f * foot;
  const float grain = 0.7f * HashNoise(int(x * kPixelsPerLogical), int(y * kPixelsPerLogical), 21);
  // Grain is added after shading, so the dark walls keep the same amount of noise as the middle.
  return {(11.0f + lift) * shade + grain, (13.0f + lift * 1.02f) * shade + grain,
          (16.0f + lift * 1.05f) * shade + grain, 1.0f};
}

// Metal rim of a slot; the sides are lit from the left.
Rgba SlotRim(Box rim, float x, float y) {
  const float u = Clamp01((x - rim.x0) / (rim.x1 - rim.x0));
  const float v = Clamp01((y - rim.y0) / (rim.y1 - rim.y0));
  // Goes from 96 at the left to 64 at the right. The extra 16 at the top is gone after a sixth of
  // the height, so the top left is 112 and the bottom right 58.
  const float base = Lerp(96.0f, 64.0f, u) + 16.0f * (1.0f - Smooth(v * 6.0f)) - 6.0f * v;
  return Opaque(Add(Rgb{base - 1.0f, base, base + 2.0f}, 1.2f * Brushed(x, y)));
}

// Builds up from the outside in: plate, bevel, black well, tubes. The bevel hides nearly all of
// the plate, which shows where the well starts further in than 1.45 units, such as 0.25 at the
// right of the first slot.
void DrawSlot(Canvas& c, Box rim, Box inside, std::initializer_list<Box> tubes) {
  Shadow(c, rim, 2.5f, 2.0f, 0.8f, 0.8f);
  c.FillRoundRect(rim.x0, rim.y0, rim.x1, rim.y1, 2.4f, [=](float x, float y) { return SlotRim(rim, x, y); });
  BevelRim(c, rim, 2.4f, 1.45f, 74.0f, 50.0f, 60.0f);
  c.FillRoundRect(inside.x0, inside.y0, inside.x1, inside.y1, 1.4f, [](float, float) { return Opaque({3, 3, 4}); });
  for (const Box& t : tubes) {
    c.FillRoundRect(t.x0, t.y0, t.x1, t.y1, 1.6f, [=](float x, float y) { return Glass(t, x, y); });
  }
}

// Narrow near-black groove with a rounded top for a peak strip.
void DrawPeakGroove(Canvas& c, Box g) {
  // Joins two rectangles by taking the smaller distance. The upper one has fully rounded ends; the
  // lower one starts r above the middle, so it covers the upper one's rounded bottom and leaves no
  // notch in the sides.
  auto shape = [](Box b) {
    const float r = (b.x1 - b.x0) * 0.5f, mid = (b.y0 + b.y1) * 0.5f;
    return [=](float x, float y) {
      return std::min(RoundRectSdf(x, y, b.x0, b.y0, b.x1, mid, r),
                      RoundRectSdf(x, y, b.x0, mid - r, b.x1, b.y1, 0.3f));
    };
  };
  Shadow(c, g, 1.5f, 1.0f, 0.4f, 0.6f);
  c.Fill(g, shape(g), VerticalGradient(g.y0, Grey(96), g.y1, Grey(72)));
  const Box in{g.x0 + 0.6f, g.y0 + 0.6f, g.x1 - 0.6f, g.y1 - 0.5f};
  c.Fill(in, shape(in), [](float, float) { return Opaque({6, 7, 8}); });
}

void DrawBarArea(Canvas& c) {
  // Grooves go before slots because a slot's shadow reaches 2 units sideways: the left slot starts
  // at 49.7, so its shadow falls on the groove from 47.7 to 49.
  DrawPeakGroove(c, {45.3f, 219.3f, 49.0f, 692.0f});
  DrawPeakGroove(c, {211.3f, 219.3f, 215.7f, 692.0f});
  const float top = 208.7f, bottom = 693.3f, itop = 210.0f, ibottom = 692.0f, inset = 2.0f;
  DrawSlot(c, {49.7f, top, 82.0f, bottom}, {51.0f, itop, 80.3f, ibottom},
           {{51.0f + inset, itop + inset, 80.3f - inset, ibottom - inset}});
  // Two tubes share one well here; with the inset, they end at 127 and start again at 133, leaving
  // a black gap of 6 units.
  DrawSlot(c, {102.3f, top, 157.3f, bottom}, {103.7f, itop, 155.7f, ibottom},
           {{103.7f + inset, itop + inset, 129.0f - inset, ibottom - inset},
            {131.0f + inset, itop + inset, 155.7f - inset, ibottom - inset}});
  DrawSlot(c, {177.7f, top, 209.7f, bottom}, {179.0f, itop, 208.3f, ibottom},
           {{179.0f + inset, itop + inset, 208.3f - inset, ibottom - inset}});
}

// ---------------------------------------------------------------------------------------------
// Bottom: labels, Float box, rule, Reset button

void DrawBottom(Canvas& c, const Fonts& f) {
  // Float is fitted to its box first, and LEFT and RIGHT then take over its capital height and
  // vertical middle, so all three sit on one line at one size.
  const Fit flt = FitInk(f.label, "Float", {129.0f, 704.0f, 152.0f, 713.0f});
  const float cap = flt.em * f.label.CapHeight();
  const float capMiddle = flt.origin.baseline - cap * 0.5f;
  Label(c, f.label, "LEFT", cap, Align::Centre, 63.5f, capMiddle, kLabelWhite);
  Label(c, f.label, "RIGHT", cap, Align::Centre, 198.2f, capMiddle, kLabelWhite);
  f.label.Draw(c, "Float", flt.em, flt.tracking, flt.origin.x, flt.origin.baseline,
               [](float, float) { return Opaque(Grey(204)); });

  // Float check box: a blue frame around a black well.
  const Box box{109.0f, 703.3f, 122.3f, 717.0f};
  const Box well{112.3f, 705.7f, 119.7f, 713.7f};
  Shadow(c, box, 1.2f, 1.2f, 0.5f, 0.7f);
  c.FillRoundRect(box.x0, box.y0, box.x1, box.y1, 1.0f, [=](float x, float y) {
    const float t = Clamp01((y - box.y0) / (box.y1 - box.y0));
    Rgb col = Mix(Rgb{31, 72, 253}, Rgb{2, 46, 200}, Smooth(t));
    // Lifts the leftmost 3 units towards the brighter blue, by half at the very edge, like light
    // from the left.
    col = Mix(col, Rgb{28, 70, 250}, 0.5f * Clamp01(1.0f - (x - box.x0) / 3.0f));
    return Opaque(col);
  });
  c.FillRect(well.x0, well.y0, well.x1, well.y1, {2, 2, 3});

  // Thin rule, one image pixel high.
  c.FillRect(18.3f, 2246.0f / 3.0f, 242.7f, 2247.0f / 3.0f, {59, 56, 49});

  // Reset button.
  const Box b{66.3f, 763.3f, 193.7f, 790.0f};
  // The face is inset by 1.3 but the bevel is 1.5 wide, so the face must come last; the overlap of
  // 0.2 leaves no gap between them.
  const Box in{b.x0 + 1.3f, b.y0 + 1.3f, b.x1 - 1.3f, b.y1 - 1.3f};
  Shadow(c, b, 3.5f, 2.5f, 1.2f, 0.9f);
  c.FillRoundRect(b.x0, b.y0, b.x1, b.y1, 3.6f, [=](float x, float y) {
    const float t = Clamp01((y - b.y0) / (b.y1 - b.y0));
    return Opaque(Add(Mix(Grey(168), Grey(112), t), 1.5f * Brushed(x, y)));
  });
  BevelRim(c, b, 3.6f, 1.5f, 128.0f, 46.0f, 60.0f);
  c.FillRoundRect(in.x0, in.y0, in.x1, in.y1, 2.4f, [=](float x, float y) {
    const float t = Clamp01((y - in.y0) / (in.y1 - in.y0));
    return Opaque(Add(Mix(Grey(31), Grey(23), t), 0.6f * Brushed(x, y)));
  });
  // A line one image pixel high just below the top of the face, kept 2 units short of each end
  // because of the rounded corners.
  c.FillRect(in.x0 + 2.0f, in.y0 + 1.0f / 3.0f, in.x1 - 2.0f, in.y0 + 2.0f / 3.0f, Grey(64), 0.8f);
  Label(c, f.label, "Reset", 8.3f, Align::Centre, 130.5f, 775.85f, {246, 248, 248});
}

}  // namespace

// Stops at the first font that fails, leaving the later ones unloaded, so a false result means the
// set must not be used for drawing.
bool Fonts::Load(const std::string& directory) {
  return label.Load(directory + "/DejaVuSansCondensed.ttf") && regular.Load(directory + "/DejaVuSans.ttf") &&
         bold.Load(directory + "/DejaVuSans-Bold.ttf");
}

// The sequence is part of the look: the frame must be first, and the bar area comes after the
// outer scales, so its groove shadows slightly darken the inner ends of the ticks.
Canvas DrawFaceplate(const Fonts& fonts) {
  Canvas c(kImageWidth, kImageHeight, kPixelsPerLogical);
  DrawFrameAndFace(c);
  DrawScrew(c, 15.5f, 15.5f);
  DrawScrew(c, 244.2f, 15.5f);
  DrawScrew(c, 15.5f, 797.5f);
  DrawScrew(c, 244.2f, 797.5f);
  DrawHeader(c, fonts);
  DrawIndicatorBlocks(c, fonts);
  DrawReadouts(c, fonts);
  DrawOuterScales(c, fonts);
  DrawBarArea(c);
  DrawBottom(c, fonts);
  return c;
}

// No background is painted, so untouched pixels stay fully transparent. Export with Encode8(true),
// or the tick opacity is lost.
Canvas DrawScaleOverlay(const Fonts& fonts, bool labels) {
  Canvas c(kImageWidth, kImageHeight, kPixelsPerLogical);
  const Rgb tick{209, 215, 212};
  for (int i = 0; i <= 36; ++i) {
    // Runs from row 219 at i = 0 to row 678 at i = 36. With y a whole number, a tick fills two
    // image rows and half-covers one above and one below.
    const float y = DynamicRow(i);
    // Every third tick is longer and about three times as opaque, 0.67 against 0.22.
    const bool major = i % 3 == 0;
    const float alpha = major ? 170.0f / 255.0f : 55.0f / 255.0f;
    if (major) {
      c.FillRect(99.0f, y - 0.5f, 104.3f, y + 0.5f, tick, alpha);
      c.FillRect(156.3f, y - 0.5f, 160.7f, y + 0.5f, tick, alpha);
    } else {
      c.FillRect(101.3f, y - 0.5f, 104.3f, y + 0.5f, tick, alpha);
      c.FillRect(157.0f, y - 0.5f, 160.0f, y + 0.5f, tick, alpha);
    }
  }
  if (labels) {
    const Rgb grey{236, 239, 238};
    // Steps by 3 to label long ticks alone: 0, -3, -6, -9 and -12, one dB per tick. The text is
    // opaque, unlike the ticks.
    for (int i = 0; i <= 12; i += 3) {
      const std::string text = i == 0 ? "0" : "-" + std::to_string(i);
      Label(c, fonts.label, text, 5.7f, Align::Right, 98.0f, DynamicRow(i), grey);
      Label(c, fonts.label, text, 5.7f, Align::Left, 163.7f, DynamicRow(i), grey);
    }
  }
  return c;
}

}  // namespace faceplate
