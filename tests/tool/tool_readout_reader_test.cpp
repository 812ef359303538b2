// The picture check reads readouts back from pixels; here it reads what the real readout
// renderer and rasteriser draw, so a passing picture comparison means something.
#include <gtest/gtest.h>

#include <memory>

#include "editor/MeterPalette.h"
#include "editor/NumericReadout.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/ILambdaControl.h"
#include "tests/tool/ReadoutReader.h"
#include "tools/kelvane-meter/Report.h"

namespace kelvane::tool_test {
namespace {

// Rotates six values through six boxes at two scales: 12 pictures, 72 readouts. With shift 1, box
// 0 shows -100 and box 5 shows 0, so no value is tied to one position or colour.
TEST(ToolReadoutReader, ReadsWhatTheReadoutRendererDraws) {
  const float values[6] = {0.0f, -100.0f, -12.34f, 24.0f, -0.04f, 7.5f};
  const IColor colours[6] = {palette::kWhite, palette::kRed,  palette::kWhite,
                             palette::kCyan,  palette::kCyan, palette::kWhite};
  for (int shift = 0; shift < 6; ++shift) {
    for (int scale : {2, 3}) {
      // The panel is 260 by 820 units and scale multiplies the pixels, so scale 3 gives a frame
      // 780 pixels wide.
      IGraphicsOffscreen g(nullptr, 260, 820, 60, static_cast<float>(scale));
      g.AttachPanelBackground(palette::kBackground);
      // The lambda captures by reference, so shift and the arrays must outlive the drawing. They
      // do, because g is destroyed at the end of the same iteration.
      g.AttachControl(new ILambdaControl(g.GetBounds(), [&](IGraphics& gr, const IRECT&) {
        for (int i = 0; i < 6; ++i) {
          const ReadoutBox& b = kReadoutBoxes[i];
          // The colour follows the box while the value rotates, so the reader has to cope with
          // each value in white, red and cyan.
          DrawNumericReadout(gr, values[(i + shift) % 6], b.x, b.y, b.width, colours[i]);
        }
      }));
      g.OpenWindow(nullptr);
      g.OnTick();
      Picture picture{g.FrameWidth(), g.FrameHeight(), g.ReadRGBA()};
      ASSERT_EQ(picture.width, 260 * scale);
      const ReadoutReader reader(picture);
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(reader.Read(kReadoutBoxes[i]), meter_tool::FormatReadout(values[(i + shift) % 6]))
            << kReadoutBoxes[i].name << " at scale " << scale;
    }
  }
}

TEST(ToolReadoutReader, AnEmptyScreenReadsAsNothing) {
  IGraphicsOffscreen g(nullptr, 260, 820, 60, 3.0f);
  g.AttachPanelBackground(palette::kBackground);
  g.OpenWindow(nullptr);
  g.OnTick();
  Picture picture{g.FrameWidth(), g.FrameHeight(), g.ReadRGBA()};
  const ReadoutReader reader(picture);
  // A box without digits must give the mark "?" and not an empty string or a number, so a readout
  // that was never drawn cannot pass for a real reading.
  for (const ReadoutBox& box : kReadoutBoxes) EXPECT_EQ(reader.Read(box), "?") << box.name;
}

}  // namespace
}  // namespace kelvane::tool_test
