// The Windows build draws the editor's golden frames pixel for pixel like the Linux build: the
// plug-in's layout on the offscreen back end, compared with the committed reference images.
// Plain program (no GoogleTest in the cross build); arguments: the reference images' folder.
#include <cstdio>
#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "plugin/KelvaneMeter.h"
#include "tests/editor/GoldenFrames.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image.h>
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
  using namespace kelvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  int passed = 0, failed = 0;
  for (const golden::Frame& frame : golden::kFrames) {
    KelvaneMeter meter;
    meter.floatScale = frame.floating;
    meter.publishedReadings.Store(golden::Readings());
    IGraphicsOffscreen graphics(&meter, kEditorWidth, kEditorHeight, kEditorFps, frame.scale);
    graphics.OpenWindow(nullptr);
    LayoutEditor(graphics, meter);
    graphics.OnTick();
    const std::vector<uint8_t> pixels = graphics.ReadRGBA();

    const std::string path = std::string(argv[1]) + "/" + frame.file;
    int w = 0, h = 0, channels = 0;
    stbi_uc* reference = stbi_load(path.c_str(), &w, &h, &channels, 4);
    size_t differing = 0;
    if (reference == nullptr || w != graphics.FrameWidth() || h != graphics.FrameHeight()) {
      differing = pixels.size();
    } else {
      for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != reference[i];
    }
    if (reference) stbi_image_free(reference);
    if (differing == 0) {
      ++passed;
      std::printf("ok   %s\n", frame.file);
    } else {
      ++failed;
      std::printf("FAIL %s: %zu bytes differ (reference %dx%d, frame %dx%d)\n", frame.file, differing, w, h,
                  graphics.FrameWidth(), graphics.FrameHeight());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
