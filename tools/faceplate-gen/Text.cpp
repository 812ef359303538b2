/*
 * Turns strings into measured boxes, pen positions and coverage masks by way of stb_truetype.
 * Font::Load has to succeed first, because Ink and Rasterise both read the font tables it sets up.
 * Those two walk the same code points with the same advance, kerning and tracking, so a text
 * measured by one lands where the other draws it. PlaceByCaps and FitInk build on Ink and answer
 * with a pen origin that can go straight to drawing.
 */
#include "Text.h"

#include <cmath>
#include <cstdio>

namespace faceplate {

namespace {

// The text's characters, read as UTF-8; a byte that starts no character stands for itself
// (Latin-1), so that nothing is dropped.
std::vector<int> Codepoints(std::string_view text) {
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. 0xC0 and 0xC1 could only start overlong forms and
    // 0xF5 upwards lies beyond Unicode, so these count as single bytes, as do stray continuation
    // bytes.
    const size_t n = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 this gives 3, and the loop below makes 3 << 6 | 0x29 = 0xE9.
    int cp = n == 1 ? c : c & (0x7F >> n);
    // A sequence cut off by the end of the text fails here, before the loop could read past the
    // end.
    bool ok = n == 1 || (c >= 0xC2 && i + n <= text.size());
    for (size_t k = 1; ok && k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    out.push_back(ok ? cp : c);
    // After a bad sequence only its first byte is consumed, so the bytes behind it are decoded
    // afresh.
    i += ok ? n : 1;
  }
  return out;
}

}  // namespace

bool Font::Load(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  if (bytes.empty()) return false;
  // The bytes must reach data_ before the font is initialised: stb_truetype keeps a pointer into
  // the buffer instead of copying it.
  data_ = std::move(bytes);
  if (stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)) == 0) return false;
  // The scale for an em of one pixel is 1 / unitsPerEm, so its reciprocal recovers the font's own
  // unit count, 2048 for instance.
  unitsPerEm_ = 1.0f / stbtt_ScaleForMappingEmToPixels(&info_, 1.0f);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetCodepointBox(&info_, 'H', &x0, &y0, &x1, &y1);
  capHeight_ = float(y1) / unitsPerEm_;
  return true;
}

Box Font::Ink(std::string_view text, float em, float tracking) const {
  const float k = em / unitsPerEm_;
  // Starts inside out so that the first outline replaces every edge. A text without outlines, such
  // as a lone space, returns this box unchanged.
  Box ink{1e9f, 1e9f, -1e9f, -1e9f};
  float pen = 0.0f;
  const std::vector<int> codepoints = Codepoints(text);
  for (size_t i = 0; i < codepoints.size(); ++i) {
    const int cp = codepoints[i];
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (stbtt_GetCodepointBox(&info_, cp, &x0, &y0, &x1, &y1) != 0) {
      ink.x0 = std::min(ink.x0, pen + float(x0) * k);
      ink.x1 = std::max(ink.x1, pen + float(x1) * k);
      // Font units grow upwards and the canvas downwards, so the glyph's top y1 becomes the
      // smaller, negated edge.
      ink.y0 = std::min(ink.y0, -float(y1) * k);
      ink.y1 = std::max(ink.y1, -float(y0) * k);
    }
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info_, cp, &advance, &bearing);
    pen += float(advance) * k + tracking;
    if (i + 1 < codepoints.size()) pen += float(stbtt_GetCodepointKernAdvance(&info_, cp, codepoints[i + 1])) * k;
  }
  return ink;
}

std::vector<float> Font::Rasterise(float scale, std::string_view text, float em, float tracking, float x,
                                   float baseline, int& mx, int& my, int& mw, int& mh) const {
  const float k = em * scale / unitsPerEm_;
  const float by = baseline * scale;
  // The baseline is split into a whole pixel and a fraction, 100.25 into 100 and 0.25. The
  // fraction goes to the rasteriser and the whole part only shifts the bitmap; the pen gets the
  // same treatment for each glyph.
  const float iy = std::floor(by);
  const float fy = by - iy;

  struct Glyph {
    int cp, left, top, w, h;
    float fx;
  };
  std::vector<Glyph> glyphs;
  int gx0 = 1 << 30, gy0 = 1 << 30, gx1 = -(1 << 30), gy1 = -(1 << 30);
  float pen = x * scale;
  const std::vector<int> codepoints = Codepoints(text);
  for (size_t i = 0; i < codepoints.size(); ++i) {
    const int cp = codepoints[i];
    const float ix = std::floor(pen);
    const float fx = pen - ix;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(&info_, cp, k, k, fx, fy, &x0, &y0, &x1, &y1);
    // Glyphs without pixels, such as spaces, are not stored but still advance the pen below.
    if (x1 > x0 && y1 > y0) {
      Glyph g{cp, int(ix) + x0, int(iy) + y0, x1 - x0, y1 - y0, fx};
      glyphs.push_back(g);
      gx0 = std::min(gx0, g.left);
      gy0 = std::min(gy0, g.top);
      gx1 = std::max(gx1, g.left + g.w);
      gy1 = std::max(gy1, g.top + g.h);
    }
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info_, cp, &advance, &bearing);
    pen += float(advance) * k + tracking * scale;
    if (i + 1 < codepoints.size()) pen += float(stbtt_GetCodepointKernAdvance(&info_, cp, codepoints[i + 1])) * k;
  }
  if (glyphs.empty()) {
    mx = my = mw = mh = 0;
    return {};
  }
  mx = gx0;
  my = gy0;
  mw = gx1 - gx0;
  mh = gy1 - gy0;
  std::vector<float> mask(size_t(mw) * size_t(mh), 0.0f);
  std::vector<unsigned char> bitmap;
  for (const Glyph& g : glyphs) {
    bitmap.assign(size_t(g.w) * size_t(g.h), 0);
    stbtt_MakeCodepointBitmapSubpixel(&info_, bitmap.data(), g.w, g.h, g.w, k, k, g.fx, fy, g.cp);
    for (int j = 0; j < g.h; ++j)
      for (int i = 0; i < g.w; ++i) {
        float& m = mask[size_t(g.top - my + j) * size_t(mw) + size_t(g.left - mx + i)];
        // Neighbouring glyph boxes may overlap, so coverage is added and capped at 1 rather than
        // overwritten.
        m = std::min(1.0f, m + float(bitmap[size_t(j) * size_t(g.w) + size_t(i)]) * (1.0f / 255.0f));
      }
  }
  return mask;
}

Placement PlaceByCaps(const Font& font, std::string_view text, float em, float tracking, Align align, float x,
                      float capMiddle) {
  const Box ink = font.Ink(text, em, tracking);
  float left = x - ink.x0;
  if (align == Align::Centre) left = x - (ink.x0 + ink.x1) * 0.5f;
  if (align == Align::Right) left = x - ink.x1;
  // The baseline sits half a capital height below the middle, as y grows downwards: a cap height
  // of 0.73 at em 10 with capMiddle 100 gives 103.65.
  return {left, capMiddle + font.CapHeight() * em * 0.5f};
}

Fit FitInk(const Font& font, std::string_view text, Box box) {
  const Box unit = font.Ink(text, 1.0f, 0.0f);
  // Ink height grows in proportion to the em, so measuring once at em 1 is enough: a 14-pixel box
  // and a unit height of 0.7 give em 20.
  const float em = (box.y1 - box.y0) / (unit.y1 - unit.y0);
  const Box plain = font.Ink(text, em, 0.0f);
  const float gaps = text.size() > 1 ? float(text.size() - 1) : 1.0f;
  const float tracking = text.size() > 1 ? ((box.x1 - box.x0) - (plain.x1 - plain.x0)) / gaps : 0.0f;
  return {em, tracking, {box.x0 - plain.x0, box.y0 - plain.y0}};
}

}  // namespace faceplate
