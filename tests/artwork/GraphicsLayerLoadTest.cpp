// The embedded images as the editor uses them: loaded from memory through the graphics layer and
// drawn fitted over the whole editor, at window scales 1, 2 and 3.

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/ILambdaControl.h"
#include "resources/EmbeddedImages.h"
#include "tests/artwork/PngFile.h"

namespace kelvane::artwork_test {
namespace {

struct Editor {
  std::unique_ptr<IGraphicsOffscreen> g;
  IBitmap faceplate, overlay;

  Editor(float scale, const resources::EmbeddedImage& overlayImage) {
    g = std::make_unique<IGraphicsOffscreen>(nullptr, 260, 820, 60, scale);
    g->AttachPanelBackground(IColor(255, 8, 10, 12));
    g->AttachControl(new ILambdaControl(g->GetBounds(), [this, &overlayImage](IGraphics& gr, const IRECT& r) {
      if (!faceplate.IsValid()) {
        faceplate = gr.LoadBitmap(resources::kFaceplate.name, resources::kFaceplate.data, resources::kFaceplate.size);
        overlay = gr.LoadBitmap(overlayImage.name, overlayImage.data, overlayImage.size);
      }
      gr.DrawFittedBitmap(faceplate, r);
      gr.DrawFittedBitmap(overlay, r);
    }));
    g->OnTick();
    g->GetControl(1)->SetDirty(false);
    g->OnTick();
  }
  // Frame pixel covering logical point (x, y).
  IColor At(float x, float y, float scale) const { return g->GetPixel(int(x * scale), int(y * scale)); }
};

// The faceplate with an overlay over it, straight from the files, at a logical point.
Rgba Composite(const Image& face, const Image& over, float x, float y) {
  const Rgba f = face.At(x, y), o = over.At(x, y);
  auto mix = [&](int a, int b) { return (a * (255 - o.a) + b * o.a + 127) / 255; };
  return {mix(f.r, o.r), mix(f.g, o.g), mix(f.b, o.b), 255};
}

TEST(ArtworkInGraphicsLayer, ImagesFillTheEditorAndKeepTheirPlacesAtEveryScale) {
  const Image& face = Committed("KelvaneFaceplate.png");
  struct Probe {
    float x, y;
  };
  // Flat places of the artwork, so resampling cannot move their colour: a readout screen,
  // a groove gap, a glass tube, the Float box well, the Reset button, a fixed-scale label
  // stroke and the face beside it.
  const Probe probes[] = {{66.0f, 173.0f}, {62.0f, 104.5f}, {66.0f, 450.0f}, {116.0f, 709.7f},
                          {90.0f, 784.0f}, {40.0f, 740.0f}, {3.0f, 400.0f}};
  for (const resources::EmbeddedImage* overlayImage : {&resources::kFixedScale, &resources::kFloatTicks}) {
    const Image& over = Committed(overlayImage->name);
    for (float scale : {1.0f, 2.0f, 3.0f}) {
      SCOPED_TRACE(std::string(overlayImage->name) + " at scale " + std::to_string(scale));
      Editor e(scale, *overlayImage);
      ASSERT_TRUE(e.faceplate.IsValid());
      ASSERT_TRUE(e.overlay.IsValid());
      for (const Probe& p : probes) {
        const IColor got = e.At(p.x, p.y, scale);
        const Rgba want = Composite(face, over, p.x, p.y);
        EXPECT_NEAR(got.R, want.r, 6) << p.x << ", " << p.y;
        EXPECT_NEAR(got.G, want.g, 6) << p.x << ", " << p.y;
        EXPECT_NEAR(got.B, want.b, 6) << p.x << ", " << p.y;
      }
      // The last device pixels are still faceplate, not background: the image covers the editor.
      const IColor corner = e.g->GetPixel(int(260 * scale) - 1, int(820 * scale) - 1);
      EXPECT_NEAR(corner.G, face.At(259.9f, 819.9f).g, 3);
    }
  }
  // At scale 3 every device pixel is an image pixel: a major tick of the overlay shows exactly.
  Editor e3(3.0f, resources::kFixedScale);
  const Image& over = Committed("KelvaneFixedScale.png");
  for (float y = 217.0f; y < 221.0f; y += 1.0f / 3.0f) {
    const IColor got = e3.At(100.2f, y, 3.0f);
    const Rgba want = Composite(face, over, 100.2f, y);
    EXPECT_NEAR(got.G, want.g, 2) << y;
  }
}

}  // namespace
}  // namespace kelvane::artwork_test
