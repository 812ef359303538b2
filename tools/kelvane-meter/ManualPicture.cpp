#include "tools/kelvane-meter/ManualPicture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/EditorSize.h"
#include "editor/LevelBars.h"
#include "editor/PanelLayout.h"
#include "platform/graphics/APIBitmap.h"
#include "tools/kelvane-meter/ToolDrawing.h"
#include "tools/kelvane-meter/PluginHost.h"
#include "tools/kelvane-meter/Snapshots.h"

namespace kelvane::meter_tool {

namespace {

using namespace panel_layout;

constexpr float kMargin = 170.0f;  // beside the editor, for the labels
constexpr float kTop = 12.0f;
constexpr IColor kBackground{255, 30, 32, 35};
constexpr IColor kCallout{255, 186, 160, 255};  // a hue the meter itself never shows
constexpr IColor kHalo{200, 10, 10, 14};
constexpr IColor kLabel{255, 236, 238, 240};
constexpr IColor kNumber{255, 18, 16, 30};
constexpr float kBadgeRadius = 8.5f;

// Elbows of the leaders, in editor x: just past the outer scales' labels, whose rows the
// leaders keep clear of, before they turn towards their element.
constexpr float kLeftElbow = 38.0f;
constexpr float kRightElbow = 224.0f;

struct Callout {
  int number;
  const char* label;
  bool left;     // the label's side
  float row;     // the badge's y in editor coordinates
  float elbow;   // editor x where the leader turns; NaN: straight to the target
  float tx, ty;  // the element, in editor coordinates
};

// Middle of the outer scale's 3 dB step that holds `db`: a row free of scale labels.
float GapRow(float db) {
  const float step = std::floor(std::clamp(-db, 0.0f, 47.0f) / 3.0f);
  return LevelToY(-(step * 3.0f + 1.5f));
}

float MarkerX(float position) { return std::clamp(position, 0.0f, 1.0f) * 195.95308f + 32.02346f; }

std::vector<Callout> Callouts(const MeterReadings& r) {
  const float none = std::nanf("");
  const float unit = kDynamicHeight / 36.0f;
  const float dynamicTop = kBarsTop + unit * std::clamp(-r.peakDb[1], 0.0f, 30.0f);
  const float dynamicMiddle = dynamicTop + unit * std::clamp(r.dynamicDb[1], 0.0f, 24.0f) * 0.5f;
  const float stripX = kPeakStripLeftX + 1.6f, rmsRightX = kRmsRightX + kRmsRightWidth * 0.5f;
  const float tickRow = std::round((24.0f * 31.833334f + 547.0f) * 0.400390625f);
  return {
      {1, "Balance", true, kBalanceTop + 7.0f, none, MarkerX(r.balance * 0.5f + 0.5f), kBalanceTop + 7.0f},
      {2, "Correlation", false, kCorrelationTop + 7.0f, none, MarkerX(r.correlation * 0.5f + 0.5f),
       kCorrelationTop + 7.0f},
      {3, "Peak", true, 160.0f, none, kPeakLeft.x + 2.0f, kPeakLeft.y + 1.0f},
      {4, "Rms", true, 203.0f, none, kRmsLeft.x + 2.0f, kRmsLeft.y + 11.5f},
      {5, "Dynamic", false, 182.5f, none, kDynamicRight.x + kDynamicRight.width - 2.0f, kDynamicRight.y + 1.0f},
      {6, "peak strip", true, GapRow(r.peakDb[0]), kLeftElbow, stripX, LevelToY(r.peakDb[0]) + 3.0f},
      {7, "held peak (3 s)", true, GapRow(0.0f), kLeftElbow, kPeakStripLeftX - 1.4f, LevelToY(r.heldPeakDb[0])},
      {8, "RMS bar", false, GapRow(-18.0f), kRightElbow, rmsRightX, LevelToY(-18.0f)},
      {9, "RMS hold (3 s)", false, GapRow(0.0f), kRightElbow, kRmsRightX + kRmsRightWidth + 0.6f,
       LevelToY(r.rmsHoldDb[1])},
      {10, "dynamic bar", false, GapRow(-10.0f), kRightElbow, kDynamicRightX + kDynamicRightWidth * 0.5f,
       dynamicMiddle},
      {11, "dynamic scale (1 dB)", false, GapRow(-27.0f), kRightElbow, 158.5f, tickRow},
      {12, "dB scale", true, GapRow(-34.0f), 14.0f, 42.0f, LevelToY(-36.0f)},
      {13, "Float", false, 724.0f, 170.0f, kFloatArea.L + 12.5f, kFloatArea.B - 3.5f},
      {14, "Reset", false, (kResetArea.T + kResetArea.B) * 0.5f, none, kResetArea.R - 1.0f,
       (kResetArea.T + kResetArea.B) * 0.5f},
  };
}

// A disc with exact-enough edges: each device pixel's coverage from 4 x 4 samples.
void FillDisc(IGraphics& g, float cx, float cy, float radius, IColor colour) {
  const float s = g.GetScreenScale();
  const int x0 = static_cast<int>(std::floor((cx - radius) * s)), x1 = static_cast<int>(std::ceil((cx + radius) * s));
  const int y0 = static_cast<int>(std::floor((cy - radius) * s)), y1 = static_cast<int>(std::ceil((cy + radius) * s));
  const int w = x1 - x0, h = y1 - y0;
  std::vector<float> mask(static_cast<size_t>(w * h), 0.0f);
  const float r2 = radius * radius * s * s;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float dx = static_cast<float>(x0 + i) + (static_cast<float>(sx) + 0.5f) * 0.25f - cx * s;
          const float dy = static_cast<float>(y0 + j) + (static_cast<float>(sy) + 0.5f) * 0.25f - cy * s;
          inside += dx * dx + dy * dy <= r2 ? 1 : 0;
        }
      mask[static_cast<size_t>(j * w + i)] = static_cast<float>(inside) / 16.0f;
    }
  FillCoverage(g, mask, x0, y0, w, h, colour);
}

// A line with a dark edge either side, so that it reads over the lit bars too.
void Leader(IGraphics& g, float x1, float y1, float x2, float y2) {
  g.DrawLine(kHalo, x1, y1, x2, y2, nullptr, 3.0f);
  g.DrawLine(kCallout, x1, y1, x2, y2, nullptr, 1.2f);
}

void DrawCallout(IGraphics& g, const faceplate::Font& font, const Callout& c) {
  const float dx = kMargin, dy = kTop;  // editor to picture coordinates
  const float badgeX = c.left ? kMargin - 14.0f : kMargin + static_cast<float>(kEditorWidth) + 14.0f;
  const float row = c.row + dy, tx = c.tx + dx, ty = c.ty + dy;
  float fromX = badgeX + (c.left ? kBadgeRadius : -kBadgeRadius), fromY = row;
  if (!std::isnan(c.elbow)) {
    Leader(g, fromX, fromY, c.elbow + dx, row);
    fromX = c.elbow + dx;
  } else {
    // Straight from the badge's edge towards the element.
    const float lx = tx - badgeX, ly = ty - row, length = std::hypot(lx, ly);
    fromX = badgeX + lx / length * kBadgeRadius;
    fromY = row + ly / length * kBadgeRadius;
  }
  Leader(g, fromX, fromY, tx, ty);
  FillDisc(g, tx, ty, 2.6f, kHalo);
  FillDisc(g, tx, ty, 1.8f, kCallout);
  FillDisc(g, badgeX, row, kBadgeRadius, kCallout);
  DrawText(g, font, std::to_string(c.number), 10.0f, Align::Centre, badgeX, row, kNumber);
  DrawText(g, font, c.label, 11.0f, c.left ? Align::Right : Align::Left,
           c.left ? badgeX - kBadgeRadius - 5.0f : badgeX + kBadgeRadius + 5.0f, row, kLabel);
}

}  // namespace

bool DrawManualPicture(std::string& png, std::string& error) {
  const faceplate::Font* font = ToolFont();
  if (!font) return error = "cannot read the font " + ToolFontPath(), false;
  PluginHost host;
  if (!PlayDemoProgramme(host, kSnapshotSeconds, error)) return false;
  std::vector<uint8_t> editor;
  if (!host.EditorFrame(kManualPictureScale, editor, error)) return false;
  const std::vector<Callout> callouts = Callouts(host.Readings());

  // The frame as an image record of its own, outside the process-wide cache of named images.
  auto frame = std::make_shared<APIBitmap>();
  frame->image =
      MakeRasterImage(editor.data(), kEditorWidth * kManualPictureScale, kEditorHeight * kManualPictureScale);
  frame->scale = kManualPictureScale;
  IBitmap picture;
  picture.mAPIBitmap = frame.get();
  picture.mKeepAlive = frame;
  picture.mW = kEditorWidth;
  picture.mH = kEditorHeight;
  const auto draw = [&](IGraphics& g) {
    g.FillRect(kBackground, g.GetBounds());
    g.DrawFittedBitmap(
        picture, {kMargin, kTop, kMargin + static_cast<float>(kEditorWidth), kTop + static_cast<float>(kEditorHeight)});
    for (const Callout& c : callouts) DrawCallout(g, *font, c);
  };
  if (!DrawPng(kManualPictureWidth, kManualPictureHeight, static_cast<float>(kManualPictureScale), draw, png))
    return error = "cannot encode the manual's picture", false;
  return true;
}

}  // namespace kelvane::meter_tool
