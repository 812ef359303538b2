// faceplate-gen: draws the meter's faceplate and its two middle-scale overlays as PNG files.
//
//   faceplate-gen OUTDIR [--fonts DIR] [--composite DIR [--mock]]
//
// OUTDIR receives KelvaneFaceplate.png, KelvaneFixedScale.png and KelvaneFloatTicks.png. With
// --composite, DIR also receives the faceplate with each overlay at editor size (260 x 820);
// --mock adds stand-ins for the code-drawn bars, ticks, markers and figures, to check alignment.
// The output depends on nothing but the fonts: no clock, fixed noise seeds.

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Artwork.h"
#include "Mock.h"

namespace {

bool WritePng(const std::string& path, const faceplate::Canvas& c, bool alpha) {
  const std::vector<unsigned char> px = c.Encode8(alpha);
  const int comp = alpha ? 4 : 3;
  if (stbi_write_png(path.c_str(), c.Width(), c.Height(), comp, px.data(), c.Width() * comp) == 0) {
    std::fprintf(stderr, "faceplate-gen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Faceplate with an overlay (and optionally the code-drawn stand-ins), averaged down 3 x 3.
bool WriteComposite(const std::string& path, const faceplate::Canvas& face, const faceplate::Canvas& overlay, bool mock,
                    bool floating) {
  faceplate::Canvas full = face;
  for (int y = 0; y < full.Height(); ++y)
    for (int x = 0; x < full.Width(); ++x) {
      const faceplate::Rgba o = overlay.At(x, y);
      if (o.a <= 0.0f) continue;
      full.Blend(x, y, {o.r / o.a, o.g / o.a, o.b / o.a}, o.a);
    }
  if (mock) faceplate::DrawMockElements(full, floating);
  const int k = int(faceplate::kPixelsPerLogical);
  faceplate::Canvas small(full.Width() / k, full.Height() / k, 1.0f);
  for (int y = 0; y < small.Height(); ++y)
    for (int x = 0; x < small.Width(); ++x) {
      float r = 0, g = 0, b = 0;
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
          const faceplate::Rgba p = full.At(x * k + i, y * k + j);
          r += p.r;
          g += p.g;
          b += p.b;
        }
      const float n = float(k * k);
      small.Blend(x, y, {r / n, g / n, b / n}, 1.0f);
    }
  return WritePng(path, small, false);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, fontDir = "/usr/share/fonts/truetype/dejavu", compositeDir;
  bool mock = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fonts") == 0 && i + 1 < argc) {
      fontDir = argv[++i];
    } else if (std::strcmp(argv[i], "--composite") == 0 && i + 1 < argc) {
      compositeDir = argv[++i];
    } else if (std::strcmp(argv[i], "--mock") == 0) {
      mock = true;
    } else if (argv[i][0] != '-' && out.empty()) {
      out = argv[i];
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: faceplate-gen OUTDIR [--fonts DIR] [--composite DIR [--mock]]\n");
    return 2;
  }
  faceplate::Fonts fonts;
  if (!fonts.Load(fontDir)) {
    std::fprintf(stderr, "faceplate-gen: cannot load the DejaVu fonts from %s\n", fontDir.c_str());
    return 1;
  }
  const faceplate::Canvas face = faceplate::DrawFaceplate(fonts);
  const faceplate::Canvas fixed = faceplate::DrawScaleOverlay(fonts, true);
  const faceplate::Canvas ticks = faceplate::DrawScaleOverlay(fonts, false);
  bool ok = WritePng(out + "/KelvaneFaceplate.png", face, false) &&
            WritePng(out + "/KelvaneFixedScale.png", fixed, true) &&
            WritePng(out + "/KelvaneFloatTicks.png", ticks, true);
  if (ok && !compositeDir.empty()) {
    ok = WriteComposite(compositeDir + "/KelvaneComposite-FixedScale.png", face, fixed, mock, false) &&
         WriteComposite(compositeDir + "/KelvaneComposite-FloatTicks.png", face, ticks, mock, true);
  }
  return ok ? 0 : 1;
}
