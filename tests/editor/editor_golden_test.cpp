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
    meter.model.floatScale = frame.floating;
    meter.model.publishedReadings.Store(golden::Readings());
    EditorSession session(meter, frame.scale);
    session.Tick();
    const std::vector<uint8_t> pixels = session.FrameRgba();
    ASSERT_EQ(session.FrameWidth(), static_cast<int>(260 * frame.scale));
    ASSERT_EQ(session.FrameHeight(), static_cast<int>(820 * frame.scale));

    if (Updating()) {
      ASSERT_TRUE(session.WritePng(GoldenPath(frame.file)));
      continue;
    }
    const golden::Reference reference = golden::LoadReference(GoldenPath(frame.file));
    const int w = reference.width;
    ASSERT_FALSE(reference.rgba.empty()) << "missing reference; see tests/editor/golden/README.md";
    ASSERT_EQ(w, session.FrameWidth());
    ASSERT_EQ(reference.height, session.FrameHeight());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i] != reference.rgba[i] && differing++ == 0) first = i / 4;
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
