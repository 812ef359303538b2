/*
 * Paints the whole meter in one pass per frame and turns presses on two areas into changes of the
 * shared model. Each Draw takes one snapshot of the readings, measures the time since the previous
 * frame, moves the smoothed copies and the tint towards the snapshot, then draws from the copies
 * and the snapshot. Smoothing advances inside Draw, so the animation depends on the clock given to
 * the panel and not on how often it is painted. A reset press drops the smoothing state, and the
 * next frame starts from its snapshot as it stands.
 */
#include "editor/MeterPanel.h"

#include <chrono>
#include <cmath>

#include "editor/EditorSize.h"
#include "editor/Indicators.h"
#include "editor/LevelBars.h"
#include "editor/MeterPalette.h"
#include "editor/NumericReadout.h"
#include "editor/PanelLayout.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/MeterModel.h"

namespace kelvane {
namespace {

using namespace panel_layout;

constexpr IRECT kEditorRect{0.0f, 0.0f, static_cast<float>(kEditorWidth), static_cast<float>(kEditorHeight)};

// The first frame after opening or Reset has no previous frame to measure from.
constexpr double kFirstFrameSeconds = 1.0 / 60.0;
// Seconds. Equal to the display state's own limit, so after a stall the tint and the bars advance
// by the same step.
constexpr double kMaxStep = 0.12;
constexpr double kTintTimeConstant = 0.3;

bool Hit(const IRECT& area, float x, float y) { return x >= area.L && x <= area.R && y >= area.T && y <= area.B; }

// Maximum peak: red once it is above 0 dB (a non-finite value never is).
const IColor& PeakColor(float db) { return std::isfinite(db) && db > 0.0f ? palette::kRed : palette::kWhite; }

}  // namespace

// The clock's epoch is arbitrary, so only differences between two values mean anything.
int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The model is not owned and must outlive the panel. An empty clock function is replaced by the
// steady clock, since calling an empty std::function throws.
MeterPanel::MeterPanel(const IRECT& bounds, MeterModel* model, const IBitmap& faceplateBitmap,
                       const IBitmap& fixedScaleBitmap, const IBitmap& floatTicksBitmap, MonotonicClock monotonicClock)
    : IControl(bounds, kNoParameter, nullptr),
      meter(model),
      faceplate(faceplateBitmap),
      fixedScaleOverlay(fixedScaleBitmap),
      floatTicksOverlay(floatTicksBitmap),
      clock(monotonicClock ? std::move(monotonicClock) : MonotonicClock(SteadyClockNanoseconds)) {}

MeterPanel::~MeterPanel() = default;

void MeterPanel::Draw(IGraphics& g) {
  if (faceplate.IsValid()) {
    g.DrawFittedBitmap(faceplate, kEditorRect);
  } else {
    g.FillRect(palette::kBackground, kEditorRect);
  }
  const IBitmap& overlay = meter->floatScale ? floatTicksOverlay : fixedScaleOverlay;
  if (overlay.IsValid()) g.DrawFittedBitmap(overlay, kEditorRect);

  DrawDynamicScaleTicks(g);

  const MeterReadings snapshot = meter->publishedReadings.Load();

  // Subtracted as integers before the conversion, so a large clock value costs no precision:
  // 16666667 ns apart gives about 0.0167 s.
  const int64_t now = clock();
  const double elapsed =
      hasLastFrameTime ? static_cast<double>(now - lastFrameTime) / 1000000000.0 : kFirstFrameSeconds;
  lastFrameTime = now;
  hasLastFrameTime = true;

  // Must run before UpdateDynamicTint, which reads the bar values this call has just smoothed.
  const MeterReadings& bars = display.Advance(snapshot, elapsed);
  UpdateDynamicTint(elapsed);

  // Maps -1 .. 1 onto the groove's 0 .. 1: a correlation of -0.5 lands at 0.25 and is drawn red.
  DrawHorizontalMarker(g, kBalanceTop, snapshot.balance * 0.5f + 0.5f, palette::kGreen);
  DrawHorizontalMarker(g, kCorrelationTop, bars.correlation * 0.5f + 0.5f,
                       bars.correlation < 0.0f ? palette::kRed : palette::kCyan);

  const MeterReadings& shown = display.readoutValues;
  DrawNumericReadout(g, shown.maxPeakDb[0], kPeakLeft.x, kPeakLeft.y, kPeakLeft.width, PeakColor(shown.maxPeakDb[0]));
  DrawNumericReadout(g, shown.maxPeakDb[1], kPeakRight.x, kPeakRight.y, kPeakRight.width,
                     PeakColor(shown.maxPeakDb[1]));
  DrawNumericReadout(g, shown.rmsDb[0], kRmsLeft.x, kRmsLeft.y, kRmsLeft.width, palette::kWhite);
  DrawNumericReadout(g, shown.dynamicDb[0], kDynamicLeft.x, kDynamicLeft.y, kDynamicLeft.width, palette::kCyan);
  DrawNumericReadout(g, shown.dynamicDb[1], kDynamicRight.x, kDynamicRight.y, kDynamicRight.width, palette::kCyan);
  DrawNumericReadout(g, shown.rmsDb[1], kRmsRight.x, kRmsRight.y, kRmsRight.width, palette::kWhite);

  // The held level comes straight from the snapshot, so its marker jumps while the bar glides.
  DrawPeakStrip(g, kPeakStripLeftX, kBarsTop, kOuterHeight, bars.peakDb[0], snapshot.heldPeakDb[0]);
  DrawRmsBar(g, kRmsLeftX, kBarsTop, kRmsLeftWidth, kOuterHeight, bars.rmsDb[0], snapshot.rmsHoldDb[0]);
  DrawDynamicBar(g, kDynamicLeftX, kBarsTop, kDynamicLeftWidth, kDynamicHeight, bars.dynamicDb[0], bars.peakDb[0],
                 meter->floatScale, dynamicTint[0]);
  DrawDynamicBar(g, kDynamicRightX, kBarsTop, kDynamicRightWidth, kDynamicHeight, bars.dynamicDb[1], bars.peakDb[1],
                 meter->floatScale, dynamicTint[1]);
  DrawRmsBar(g, kRmsRightX, kBarsTop, kRmsRightWidth, kOuterHeight, bars.rmsDb[1], snapshot.rmsHoldDb[1]);
  DrawPeakStrip(g, kPeakStripRightX, kBarsTop, kOuterHeight, bars.peakDb[1], snapshot.heldPeakDb[1]);

  if (meter->floatScale) g.FillRect(palette::kFloatMark, kFloatMark);
}

// The dynamic bars' colour follows the dynamic figure once more smoothed, within 0 .. 24 dB.
void MeterPanel::UpdateDynamicTint(double elapsed) {
  float target[2];
  for (int ch = 0; ch < 2; ++ch) {
    const float d = display.barValues.dynamicDb[ch];
    target[ch] = std::isfinite(d) ? (d < 0.0f ? 0.0f : (d > 24.0f ? 24.0f : d)) : 0.0f;
  }
  // The first frame after opening or a restart takes the target whole, so the colour does not fade
  // in from 0 dB.
  if (!dynamicTintPrimed) {
    dynamicTint[0] = target[0];
    dynamicTint[1] = target[1];
    dynamicTintPrimed = true;
    return;
  }
  const double step = elapsed > 0.0 ? (elapsed < kMaxStep ? elapsed : kMaxStep) : 0.0;
  // A 1/60 s frame closes about 5.4 % of the gap and the longest step about 33 %. The gain stays
  // below 1, so the tint never overshoots, and a zero step leaves it unchanged.
  const float gain = static_cast<float>(1.0 - std::exp(-step / kTintTimeConstant));
  for (int ch = 0; ch < 2; ++ch) dynamicTint[ch] = dynamicTint[ch] + (target[ch] - dynamicTint[ch]) * gain;
}

void MeterPanel::OnMouseDown(float x, float y, const IMouseMod& mod) {
  (void)mod;  // every button and modifier acts the same
  if (Hit(kResetArea, x, y)) {
    // The audio thread clears the engine at its next block; the display restarts now.
    meter->resetRequested.store(1);
    RestartDisplay();
  }
  // Read by Draw on every frame, so the overlay, bars and check mark change together at the next
  // one. The two areas do not overlap, so one press does at most one of the two actions.
  if (Hit(kFloatArea, x, y)) meter->floatScale = !meter->floatScale;
  SetDirty(false, kNoValIdx);
}

// Clearing both primed flags and the frame time makes the next Draw copy its snapshot unsmoothed
// and count as a first frame.
void MeterPanel::RestartDisplay() {
  display = MeterDisplayState{};
  dynamicTintPrimed = false;
  dynamicTint[0] = dynamicTint[1] = 0.0f;
  hasLastFrameTime = false;
}

}  // namespace kelvane
