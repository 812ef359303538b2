// The editor as the framework builds it for a host view, drawn offscreen: layout, presses,
// and pixels where coverage and blending are the point.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorLayout.h"
#include "editor/EditorSession.h"
#include "editor/MeterPalette.h"
#include "editor/MeterPanel.h"
#include "platform/graphics/IPanelControl.h"
#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace kelvane {
namespace {

// Opens the editor offscreen on a real KelvaneMeter and checks its controls, its reaction to
// presses and single pixels of the finished frame. A session draws on Tick, so a press or a
// changed model shows in the pixels only after the next one. Choices and reset requests live in
// the meter's model and outlast the session, while display state belongs to the panel and starts
// anew with each window. One test also pushes audio blocks through a plug-in instance to see a
// request carried out.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the namespace of Rgba.
void PrintTo(const Rgba& c, std::ostream* os) { *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")"; }

// The frame's pixel under logical point (x, y).
Rgba PixelAt(const EditorSession& s, float x, float y) {
  // Fetches the whole frame for one pixel, and the point must lie inside the editor, since nothing
  // checks the index. The scale comes from the frame width over the logical 260. At scale 1,
  // (115.9, 709.7) truncates to pixel (115, 709), which starts at byte (709 * 260 + 115) * 4 =
  // 737820.
  const std::vector<uint8_t> rgba = s.FrameRgba();
  const float scale = static_cast<float>(s.FrameWidth()) / 260.0f;
  const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
  const uint8_t* p = &rgba[(static_cast<size_t>(py) * static_cast<size_t>(s.FrameWidth()) + px) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Balance is not set and keeps its default.
MeterReadings Loud() {
  MeterReadings r;
  r.peakDb[0] = r.peakDb[1] = -3.0f;
  r.maxPeakDb[0] = r.maxPeakDb[1] = -3.0f;
  r.heldPeakDb[0] = r.heldPeakDb[1] = -3.0f;
  r.rmsDb[0] = r.rmsDb[1] = -6.0f;
  r.rmsHoldDb[0] = r.rmsHoldDb[1] = -6.0f;
  r.dynamicDb[0] = r.dynamicDb[1] = 3.0f;
  r.correlation = 1.0f;
  return r;
}

TEST(EditorWindow, EveryOpeningBuildsExactlyTheBackgroundAndOneMeterPanel) {
  KelvaneMeter meter;
  // Repeated openings on one meter would show controls piling up or a window left behind; the
  // session closes at the end of each pass.
  for (int opening = 0; opening < 25; ++opening) {
    EditorSession session(meter);
    IGraphicsRaster* g = session.Graphics();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Width(), 260);
    EXPECT_EQ(g->Height(), 820);
    EXPECT_EQ(g->FPS(), 60);
    ASSERT_EQ(g->NControls(), 2) << "opening " << opening;
    auto* background = dynamic_cast<IPanelControl*>(g->GetControl(0));
    ASSERT_NE(background, nullptr);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(background->GetRECT(), (IRECT{0, 0, 260, 820}));
    EXPECT_EQ(background->GetPattern().mType, EPatternType::Solid);
    ASSERT_EQ(background->GetPattern().NStops(), 1);
    EXPECT_EQ(background->GetPattern().GetStop(0).mColor, palette::kBackground);
    auto* panel = dynamic_cast<MeterPanel*>(g->GetControl(1));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetRECT(), (IRECT{0, 0, 260, 820}));
    EXPECT_EQ(panel->GetParamIdx(), kNoParameter);
    EXPECT_FALSE(panel->GetActionFunction());
    EXPECT_EQ(panel->GetTag(), kNoTag);
    EXPECT_STREQ(panel->GetGroup(), "");
    // Has to come before Tick, because the first drawn frame primes the display.
    EXPECT_FALSE(panel->Display().primed) << "a new window starts afresh";
    session.Tick();
  }
  EXPECT_EQ(meter.GetUI(), nullptr);
}

TEST(EditorWindow, FloatChoiceSurvivesClosingAndReopening) {
  KelvaneMeter meter;
  EXPECT_TRUE(meter.model.floatScale);
  {
    // The inner scope closes the first window before the second opens, so the mark's absence there
    // can only come from the model.
    EditorSession session(meter);
    session.Tick();
    EXPECT_EQ(PixelAt(session, 115.9f, 709.7f), (Rgba{46, 123, 255, 255})) << "Float mark";
    session.Press(115.0f, 710.0f);
    session.Tick();
    EXPECT_NE(PixelAt(session, 115.9f, 709.7f), (Rgba{46, 123, 255, 255}));
  }
  EXPECT_FALSE(meter.model.floatScale);
  EditorSession again(meter);
  again.Tick();
  EXPECT_NE(PixelAt(again, 115.9f, 709.7f), (Rgba{46, 123, 255, 255}));
}

TEST(EditorWindow, MissingFaceplateLeavesTheBackgroundColour) {
  KelvaneMeter meter;
  EditorImages images = EmbeddedEditorImages();
  images.faceplate.name = "KelvaneFaceplate.raw";  // no image extension: a null record
  // The pointer owns the graphics; offscreen is a second view of the same object and must not
  // outlive it.
  std::unique_ptr<IGraphics> g(MakeEditorGraphics(meter));
  auto* offscreen = dynamic_cast<IGraphicsRaster*>(g.get());
  ASSERT_NE(offscreen, nullptr);
  LayoutEditor(*g, meter.model, images);
  offscreen->OnTick();
  ASSERT_EQ(offscreen->FrameWidth(), 260);
  ASSERT_EQ(offscreen->FrameHeight(), 820);
  // Pixel (3, 3) of a 260-wide frame. Red is the lowest byte and alpha the highest, so 0xFF0C0A08
  // reads as 8, 10, 12 with alpha 255.
  const uint32_t corner = offscreen->FramePixels()[3 * 260 + 3];
  EXPECT_EQ(corner, 0xFF0C0A08u) << "(8, 10, 12), opaque";
}

TEST(EditorWindow, TwoResetPressesBeforeABlockMakeOneEngineReset) {
  vst3::IPluginFactory* factory = GetModuleFactory();
  ASSERT_NE(factory, nullptr);
  testing::Instance instance;
  ASSERT_TRUE(instance.Create(factory));
  KelvaneMeter* meter = KelvaneMeter::FromUnknown(instance.component);
  ASSERT_NE(meter, nullptr);
  ASSERT_TRUE(instance.Prepare(2, vst3::kSample64, 256));
  // Feeds both channels one constant level, so the block's peak is simply 20 * log10(level): 0.9
  // gives about -0.92 dB. A failed ASSERT in here leaves only the lambda, not the test.
  auto block = [&](double level) {
    testing::ChannelBuffers<double> in(2, 256), out(2, 256);
    for (auto& channel : in.data) std::fill(channel.begin(), channel.end(), level);
    ASSERT_EQ(instance.Process(vst3::kSample64, 256, in.raw(), out.raw(), 2, 2, nullptr), vst3::kResultOk);
  };
  block(0.9);
  ASSERT_GT(meter->model.publishedReadings.Load().maxPeakDb[0], -1.0f);
  {
    EditorSession session(*meter);
    session.Press(130.0f, 777.0f);
    session.Press(130.0f, 777.0f);
  }
  block(0.25);  // takes the request: the engine starts again and measures this block
  const float afterReset = meter->model.publishedReadings.Load().maxPeakDb[0];
  EXPECT_NEAR(afterReset, 20.0f * std::log10(0.25f), 0.01f);
  // A level of 0.05 is about -26 dB. Had the second press been queued as a reset of its own, the
  // maximum would drop to that instead of staying near -12.04.
  block(0.05);  // no second reset: the maximum of the previous block stays
  EXPECT_EQ(meter->model.publishedReadings.Load().maxPeakDb[0], afterReset);
  instance.Destroy();
  factory->release();
}

TEST(EditorWindow, AnEdgePixelBlendsByItsCoverage) {
  // The Float mark (113.60703, 707.08984)-(118.181816, 712.2949), drawn over the check box:
  // a pixel the mark covers in part mixes the mark's colour with what lies beneath it.
  KelvaneMeter meter;
  meter.model.publishedReadings.Store(Loud());
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    meter.model.floatScale = false;
    std::vector<uint8_t> off;
    {
      // Renders the same readings without the mark first, to learn the colour beneath it. Only the
      // Float choice differs between the two frames.
      EditorSession session(meter, scale);
      session.Tick();
      off = session.FrameRgba();
    }
    meter.model.floatScale = true;
    EditorSession session(meter, scale);
    session.Tick();
    const std::vector<uint8_t> on = session.FrameRgba();
    const int width = session.FrameWidth();
    // This row lies wholly between the mark's top and bottom at both scales, so the coverage
    // depends on the left edge alone.
    const int row = static_cast<int>(709.7f * scale);
    const float left = 113.60703f * scale;
    const int edge = static_cast<int>(left);
    // The share of the pixel to the right of the mark's left edge: 114 - 113.60703 = 0.393 at
    // scale 1, and 228 - 227.21406 = 0.786 at scale 2.
    const float coverage = static_cast<float>(edge + 1) - left;
    const int mark[3] = {46, 123, 255};
    for (int k = 0; k < 3; ++k) {
      const size_t at = (static_cast<size_t>(row) * width + edge) * 4 + k;
      const float beneath = off[at];
      EXPECT_NEAR(on[at], beneath + (static_cast<float>(mark[k]) - beneath) * coverage, 1.5f) << "channel " << k;
      // Two pixels further in, the mark covers the pixel completely, so its colour must come
      // through without tolerance.
      const size_t inside = (static_cast<size_t>(row) * width + edge + 2) * 4 + k;
      EXPECT_EQ(on[inside], mark[k]) << "channel " << k;
    }
  }
}

}  // namespace
}  // namespace kelvane
