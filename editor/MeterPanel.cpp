/*
 * Draws the whole meter as one control and handles its two click areas. Each Draw loads the
 * published readings, measures the time since the previous frame, advances the smoothed display
 * copies and the bar tint, and then paints from them, so drawing also moves the animation on.
 * Clicks reach the model through a reset request and the floatScale flag. A reset also discards
 * the display state, which makes the next frame start afresh from the readings.
 */
#include "editor/MeterPanel.h"

#include <chrono>
#include <cmath>

#include "editor/DesignGrid.h"
#include "editor/EditorSize.h"
#include "editor/Indicators.h"
#include "editor/LevelBars.h"
#include "editor/MeterPalette.h"
#include "editor/NumericReadout.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/MeterModel.h"

namespace kelvane {
namespace {

constexpr IRECT kEditorRect{0.0f, 0.0f, static_cast<float>(kEditorWidth), static_cast<float>(kEditorHeight)};

// The first frame after opening or Reset has no previous frame to measure from.
constexpr double kFirstFrameSeconds = 1.0 / 60.0;
// Equal to the limit inside MeterDisplayState, so after a stall the tint and the bars advance by
// the same time.
constexpr double kMaxStep = 0.12;
constexpr double kTintTimeConstant = 0.3;

// Marker rows of the Balance and Correlation grooves.
constexpr float kBalanceTop = grid::Y(249);
constexpr float kCorrelationTop = grid::Y(346);

// Top left and width of the six readout boxes' text areas.
struct ReadoutBox {
  float x, y, width;
};
constexpr ReadoutBox kPeakLeft{grid::X(126), grid::Y(418), grid::X(96)};
constexpr ReadoutBox kPeakRight{grid::X(466), grid::Y(418), grid::X(95)};
constexpr ReadoutBox kRmsLeft{grid::X(127), grid::Y(466), grid::X(95)};
constexpr ReadoutBox kDynamicLeft{grid::X(240), grid::Y(466), grid::X(97)};
constexpr ReadoutBox kDynamicRight{grid::X(347), grid::Y(466), grid::X(98)};
constexpr ReadoutBox kRmsRight{grid::X(467), grid::Y(466), grid::X(92)};

// The vertical elements all start at the 0 dB row.
constexpr float kBarsTop = grid::Y(547);
// Ends at design row 547 + 1147 = 1694, the -48 dB mark of LevelToY. The dynamic height below is
// one unit shorter because its scale is 36 steps over 1146 units; neither can change without its
// counterpart in LevelBars.
constexpr float kOuterHeight = grid::Y(1147);
constexpr float kDynamicHeight = grid::Y(1146);
constexpr float kPeakStripLeftX = grid::X(120);
constexpr float kPeakStripRightX = grid::X(557);
constexpr float kRmsLeftX = grid::X(150), kRmsLeftWidth = grid::X(47);
constexpr float kRmsRightX = grid::X(489), kRmsRightWidth = grid::X(45);
constexpr float kDynamicLeftX = grid::X(285), kDynamicLeftWidth = grid::X(47);
constexpr float kDynamicRightX = grid::X(354), kDynamicRightWidth = grid::X(44);

// The check mark inside the faceplate's Float box.
constexpr IRECT kFloatMark{grid::X(298), grid::Y(1766), grid::X(310), grid::Y(1779)};

// Active areas, all four bounds inclusive.
constexpr IRECT kResetArea{grid::X(172), grid::Y(1903), grid::X(510), grid::Y(1979)};
// Larger than the check mark and encloses it, so a press beside the mark counts too.
constexpr IRECT kFloatArea{grid::X(287), grid::Y(1749), grid::X(395), grid::Y(1799)};

// A NaN coordinate fails the comparisons and hits nothing.
bool Hit(const IRECT& area, float x, float y) { return x >= area.L && x <= area.R && y >= area.T && y <= area.B; }

// Maximum peak: red once it is above 0 dB (a non-finite value never is).
const IColor& PeakColor(float db) { return std::isfinite(db) && db > 0.0f ? palette::kRed : palette::kWhite; }

}  // namespace

// The steady clock does not run backwards, but its zero point is arbitrary, so just differences
// between two readings mean anything.
int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An empty monotonicClock selects the steady clock, so construction leaves something callable for
// Draw. The model is kept as a bare pointer that Draw and OnMouseDown use without a null check; it
// must be valid for as long as the panel is in use.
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
  // The overlay goes on after the faceplate, since the faceplate covers the full editor area and
  // would hide it.
  const IBitmap& overlay = meter->floatScale ? floatTicksOverlay : fixedScaleOverlay;
  if (overlay.IsValid()) g.DrawFittedBitmap(overlay, kEditorRect);

  DrawDynamicScaleTicks(g);

  // Loaded once per frame, so the markers, readouts and bars painted below all derive from the
  // same set of readings.
  const MeterReadings snapshot = meter->publishedReadings.Load();

  const int64_t now = clock();
  const double elapsed =
      hasLastFrameTime ? static_cast<double>(now - lastFrameTime) / 1000000000.0 : kFirstFrameSeconds;
  lastFrameTime = now;
  hasLastFrameTime = true;

  // Has to come before UpdateDynamicTint, which reads the barValues updated here. The returned
  // reference points into display, so it stays current for the drawing below.
  const MeterReadings& bars = display.Advance(snapshot, elapsed);
  UpdateDynamicTint(elapsed);

  // Maps -1..1 to the groove's 0..1, so -0.5 lands at 0.25. Balance is drawn straight from the
  // snapshot, while correlation uses the smoothed value for both its position and its colour.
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

  // The strip follows the smoothed peak, but its held marker takes the snapshot value and so jumps
  // at once; the RMS bars treat their hold the same way.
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
    // Keeps the target finite, because a NaN entering dynamicTint would persist through every
    // later step.
    target[ch] = std::isfinite(d) ? (d < 0.0f ? 0.0f : (d > 24.0f ? 24.0f : d)) : 0.0f;
  }
  // The first frame adopts the target directly, so the colour does not fade in from zero.
  if (!dynamicTintPrimed) {
    dynamicTint[0] = target[0];
    dynamicTint[1] = target[1];
    dynamicTintPrimed = true;
    return;
  }
  const double step = elapsed > 0.0 ? (elapsed < kMaxStep ? elapsed : kMaxStep) : 0.0;
  // Share of the remaining distance covered in this step: about 0.054 for a 1/60 s frame and at
  // most 0.33 at the 0.12 s limit. Using the elapsed time keeps the fade's speed independent of
  // the frame rate.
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
  // The two areas do not overlap, so one press cannot both reset and toggle. Smoothed values carry
  // over when the scale changes.
  if (Hit(kFloatArea, x, y)) meter->floatScale = !meter->floatScale;
  SetDirty(false, kNoValIdx);
}

// Clears the primed flags along with the values: the next Draw copies its snapshot unsmoothed,
// sets the tint directly and assumes 1/60 s elapsed. Leaving a flag set would make that part glide
// from its cleared or old value.
void MeterPanel::RestartDisplay() {
  display = MeterDisplayState{};
  dynamicTintPrimed = false;
  dynamicTint[0] = dynamicTint[1] = 0.0f;
  hasLastFrameTime = false;
}

}  // namespace kelvane
