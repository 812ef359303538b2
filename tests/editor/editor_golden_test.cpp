// The whole editor, rendered offscreen for fixed readings, against committed reference images.
// A change of the artwork, the renderers or the rasteriser shows here first; when it is meant,
// regenerate the references (tests/editor/golden/README.md) and look at them before committing.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorSession.h"
#include "plugin/KelvaneMeter.h"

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

// Music with a louder left channel, a peak over 0 dB on the left, positive correlation.
MeterReadings GoldenReadings() {
  MeterReadings r;
  r.peakDb[0] = -2.5f, r.peakDb[1] = -9.0f;
  r.maxPeakDb[0] = 0.4f, r.maxPeakDb[1] = -4.7f;
  r.heldPeakDb[0] = -1.2f, r.heldPeakDb[1] = -6.3f;
  r.rmsDb[0] = -13.6f, r.rmsDb[1] = -21.4f;
  r.rmsHoldDb[0] = -11.8f, r.rmsHoldDb[1] = -19.0f;
  r.dynamicDb[0] = 11.1f, r.dynamicDb[1] = 12.4f;
  r.balance = -0.32f;
  r.correlation = 0.47f;
  return r;
}

struct Golden {
  const char* file;
  float scale;
  bool floating;
};

const Golden kGoldens[] = {
    {"editor_scale1_float.png", 1.0f, true},
    {"editor_scale2_float.png", 2.0f, true},
    {"editor_scale1_fixed.png", 1.0f, false},
};

std::string GoldenPath(const char* file) { return std::string(KELVANE_GOLDEN_DIR) + "/" + file; }

bool Updating() {
  const char* v = std::getenv("KELVANE_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

TEST(EditorGolden, RenderedEditorMatchesTheReferenceImages) {
  for (const Golden& golden : kGoldens) {
    SCOPED_TRACE(golden.file);
    KelvaneMeter meter;
    meter.floatScale = golden.floating;
    meter.publishedReadings.Store(GoldenReadings());
    EditorSession session(meter, golden.scale);
    session.Tick();
    const std::vector<uint8_t> frame = session.FrameRgba();
    ASSERT_EQ(session.FrameWidth(), static_cast<int>(260 * golden.scale));
    ASSERT_EQ(session.FrameHeight(), static_cast<int>(820 * golden.scale));

    if (Updating()) {
      ASSERT_TRUE(session.WritePng(GoldenPath(golden.file)));
      continue;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* reference = stbi_load(GoldenPath(golden.file).c_str(), &w, &h, &channels, 4);
    ASSERT_NE(reference, nullptr) << "missing reference; see tests/editor/golden/README.md";
    ASSERT_EQ(w, session.FrameWidth());
    ASSERT_EQ(h, session.FrameHeight());
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < frame.size(); ++i)
      if (frame[i] != reference[i] && differing++ == 0) first = i / 4;
    stbi_image_free(reference);
    if (differing != 0) {
      const std::string actual = std::string(::testing::TempDir()) + "actual_" + golden.file;
      session.WritePng(actual);
      ADD_FAILURE() << differing << " bytes differ, first at pixel (" << first % w << ", " << first / w
                    << "); this frame is in " << actual;
    }
  }
}

}  // namespace
}  // namespace kelvane
