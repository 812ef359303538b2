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

int main(int argc, char** argv) {
  using namespace kelvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GOLDEN_DIR\n", argv[0]);
    return 2;
  }
  int passed = 0, failed = 0;
  for (const golden::Frame& frame : golden::kFrames) {
    KelvaneMeter meter;
    meter.model.floatScale = frame.floating;
    meter.model.publishedReadings.Store(golden::Readings());
    IGraphicsOffscreen graphics(&meter, kEditorWidth, kEditorHeight, kEditorFps, frame.scale);
    graphics.OpenWindow(nullptr);
    LayoutEditor(graphics, meter.model);
    graphics.OnTick();
    const std::vector<uint8_t> pixels = graphics.ReadRGBA();

    const std::string path = std::string(argv[1]) + "/" + frame.file;
    const golden::Reference reference = golden::LoadReference(path);
    const int w = reference.width, h = reference.height;
    size_t differing = 0;
    if (reference.rgba.empty() || w != graphics.FrameWidth() || h != graphics.FrameHeight()) {
      differing = pixels.size();
    } else {
      for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != reference.rgba[i];
    }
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
