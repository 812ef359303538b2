// The whole editor, rendered offscreen for fixed readings, against committed reference images.
// A change of the artwork, the renderers or the rasteriser shows here first; when it is meant,
// regenerate the references (tests/editor/golden/README.md) and look at them before committing.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorSession.h"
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

namespace kelvane {
namespace {

std::string GoldenPath(const char* file) { return std::string(KELVANE_GOLDEN_DIR) + "/" + file; }

bool Updating() {
  const char* v = std::getenv("KELVANE_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

TEST(EditorGolden, RenderedEditorMatchesTheReferenceImages) {
  for (const golden::Frame& frame : golden::kFrames) {
    SCOPED_TRACE(frame.file);
    KelvaneMeter meter;
    meter.floatScale = frame.floating;
    meter.publishedReadings.Store(golden::Readings());
    EditorSession session(meter, frame.scale);
    session.Tick();
    const std::vector<uint8_t> pixels = session.FrameRgba();
    ASSERT_EQ(session.FrameWidth(), static_cast<int>(260 * frame.scale));
    ASSERT_EQ(session.FrameHeight(), static_cast<int>(820 * frame.scale));

    if (Updating()) {
      ASSERT_TRUE(session.WritePng(GoldenPath(frame.file)));
      continue;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* reference = stbi_load(GoldenPath(frame.file).c_str(), &w, &h, &channels, 4);
    ASSERT_NE(reference, nullptr) << "missing reference; see tests/editor/golden/README.md";
    ASSERT_EQ(w, session.FrameWidth());
    ASSERT_EQ(h, session.FrameHeight());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i] != reference[i] && differing++ == 0) first = i / 4;
    stbi_image_free(reference);
    if (differing != 0) {
      const std::string actual = std::string(::testing::TempDir()) + "actual_" + frame.file;
      session.WritePng(actual);
      ADD_FAILURE() << differing << " bytes differ, first at pixel (" << first % w << ", " << first / w
                    << "); this frame is in " << actual;
    }
  }
}

}  // namespace
}  // namespace kelvane
