// The meter panel: what one frame draws, how the display follows the readings, and the two active areas.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "editor/Indicators.h"
#include "editor/LevelBars.h"
#include "editor/MeterPalette.h"
#include "editor/MeterPanel.h"
#include "editor/NumericReadout.h"
#include "plugin/MeterModel.h"
#include "tests/editor/RecordingGraphics.h"

namespace kelvane {
namespace {

using test::RecordingGraphics;
using Op = RecordingGraphics::Op;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The clock and every frame gap count nanoseconds, so 16 * kMs is a 16 ms step.
constexpr int64_t kMs = 1000000;

// Records never dereference the image: any distinct non-null handle will do.
unsigned char imageTokens[3];
// `token` indexes imageTokens, so it must be 0 to 2. A different token per image gives each a
// distinct handle, and the size matches the 260 x 820 panel.
IBitmap FakeBitmap(const char* name, int token) {
  IBitmap b;
  b.mAPIBitmap = reinterpret_cast<APIBitmap*>(&imageTokens[token]);
  b.mW = 260;
  b.mH = 820;
  b.mResourceName = name;
  return b;
}
// Sets only the name and leaves the handle at its default, which makes IsValid() false and leads
// to the drawing path without an image.
IBitmap NullBitmap(const char* name) {
  IBitmap b;
  b.mResourceName = name;
  return b;
}

// The dynamics agree with peak minus RMS: -4 - (-14) = 10 and -7.5 - (-18.25) = 10.75. Left and
// right differ in each pair, so swapped channels would show. The left maximum, 0.3, is above zero
// and the right, -1.2, is not, so one frame shows both readout colours.
MeterReadings Music() {
  MeterReadings r;
  r.peakDb[0] = -4.0f, r.peakDb[1] = -7.5f;
  r.maxPeakDb[0] = 0.3f, r.maxPeakDb[1] = -1.2f;
  r.heldPeakDb[0] = -2.5f, r.heldPeakDb[1] = -5.0f;
  r.rmsDb[0] = -14.0f, r.rmsDb[1] = -18.25f;
  r.rmsHoldDb[0] = -12.0f, r.rmsHoldDb[1] = -16.0f;
  r.dynamicDb[0] = 10.0f, r.dynamicDb[1] = 10.75f;
  r.balance = -0.2f;
  r.correlation = 0.6f;
  return r;
}

// The readout calls that fall into a box's text area (lines by their start, dots by their corner).
std::vector<RecordingGraphics::Call> CallsInBox(const RecordingGraphics& g, float x, float y, float width) {
  std::vector<RecordingGraphics::Call> out;
  for (const auto& c : g.calls) {
    const float px = c.op == Op::DrawLine ? c.x1 : c.rect.L;
    const float py = c.op == Op::DrawLine ? c.y1 : c.rect.T;
    // Only the starting point is tested, with inclusive bounds and a fixed height of 12. A stroke
    // that starts in the box counts even if it ends outside.
    if ((c.op == Op::DrawLine || c.op == Op::FillRect) && px >= x && px <= x + width && py >= y && py <= y + 12.0f)
      out.push_back(c);
  }
  return out;
}

// Holds the meter, the clock and the recorder that the tests share. The panel keeps a pointer to
// `meter` and a callback that reads `now`, so both are declared before it and outlive it.
class MeterPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { MakePanel(FakeBitmap("KelvaneFaceplate.png", 0)); }

  // Replaces the panel, so its display starts unprimed and the next frame copies the readings
  // instead of smoothing towards them. The meter's settings and the clock carry over from the old
  // panel.
  void MakePanel(const IBitmap& plate, bool overlays = true) {
    faceplate = plate;
    fixedOverlay = overlays ? FakeBitmap("KelvaneFixedScale.png", 1) : NullBitmap("KelvaneFixedScale.txt");
    floatOverlay = overlays ? FakeBitmap("KelvaneFloatTicks.png", 2) : NullBitmap("KelvaneFloatTicks.txt");
    panel = std::make_unique<MeterPanel>(IRECT{0, 0, 260, 820}, &meter, faceplate, fixedOverlay, floatOverlay,
                                         [this] { return now; });
  }

  void Publish(const MeterReadings& r) { meter.publishedReadings.Store(r); }

  // One frame, `ns` after the previous one.
  void Frame(int64_t ns = 16 * kMs) {
    // Time moves before the draw, so the panel measures exactly `ns` since its last frame.
    // Clearing the calls leaves only this frame in the recorder.
    now += ns;
    g.calls.clear();
    panel->Draw(g);
  }

  void Press(float x, float y, IMouseMod mod = {true}) { panel->OnMouseDown(x, y, mod); }

  // What a frame must draw for these values, built from the renderers with the listed geometry.
  std::vector<RecordingGraphics::Call> Expected(const MeterReadings& snapshot, const MeterReadings& bars,
                                                const MeterReadings& readouts, const float tint[2]) const {
    RecordingGraphics e;
    const IRECT all{0, 0, 260, 820};
    if (faceplate.IsValid()) {
      e.DrawFittedBitmap(faceplate, all, nullptr);
    } else {
      e.FillRect({255, 8, 10, 12}, all, nullptr);
    }
    const IBitmap& overlay = meter.floatScale ? floatOverlay : fixedOverlay;
    if (overlay.IsValid()) e.DrawFittedBitmap(overlay, all, nullptr);
    DrawDynamicScaleTicks(e);
    // Maps -1..1 onto 0..1 across the scale: a balance of -0.2 lands at 0.4. Balance comes from
    // the raw snapshot, whereas the correlation marker below uses the smoothed value.
    DrawHorizontalMarker(e, 99.697266f, snapshot.balance * 0.5f + 0.5f, {255, 87, 247, 96});
    DrawHorizontalMarker(e, 138.53516f, bars.correlation * 0.5f + 0.5f,
                         bars.correlation < 0 ? IColor{255, 255, 51, 44} : IColor{255, 0, 196, 242});
    // Red needs a finite value strictly above zero, so 0.3 is red while 0, infinity and NaN stay
    // white.
    auto peakColor = [](float v) { return std::isfinite(v) && v > 0 ? palette::kRed : palette::kWhite; };
    DrawNumericReadout(e, readouts.maxPeakDb[0], 48.03519f, 167.36328f, 36.59824f, peakColor(readouts.maxPeakDb[0]));
    DrawNumericReadout(e, readouts.maxPeakDb[1], 177.65396f, 167.36328f, 36.217007f, peakColor(readouts.maxPeakDb[1]));
    DrawNumericReadout(e, readouts.rmsDb[0], 48.41642f, 186.58203f, 36.217007f, {255, 241, 245, 246});
    DrawNumericReadout(e, readouts.dynamicDb[0], 91.4956f, 186.58203f, 36.979473f, {255, 0, 196, 242});
    DrawNumericReadout(e, readouts.dynamicDb[1], 132.28738f, 186.58203f, 37.360703f, {255, 0, 196, 242});
    DrawNumericReadout(e, readouts.rmsDb[1], 178.03519f, 186.58203f, 35.073315f, {255, 241, 245, 246});
    // The strip's level is smoothed but its held mark comes straight from the snapshot. The RMS
    // bars split the same way.
    DrawPeakStrip(e, 45.7478f, 219.01367f, 459.24805f, bars.peakDb[0], snapshot.heldPeakDb[0]);
    DrawRmsBar(e, 57.18475f, 219.01367f, 17.917889f, 459.24805f, bars.rmsDb[0], snapshot.rmsHoldDb[0]);
    // The dynamic bar also needs its own channel's smoothed peak, the scale setting and the tint,
    // which is smoothed separately from the bar's value.
    DrawDynamicBar(e, 108.651024f, 219.01367f, 17.917889f, 458.84766f, bars.dynamicDb[0], bars.peakDb[0],
                   meter.floatScale, tint[0]);
    DrawDynamicBar(e, 134.95601f, 219.01367f, 16.774193f, 458.84766f, bars.dynamicDb[1], bars.peakDb[1],
                   meter.floatScale, tint[1]);
    DrawRmsBar(e, 186.42229f, 219.01367f, 17.155424f, 459.24805f, bars.rmsDb[1], snapshot.rmsHoldDb[1]);
    DrawPeakStrip(e, 212.34604f, 219.01367f, 459.24805f, bars.peakDb[1], snapshot.heldPeakDb[1]);
    // The float mark comes last, which is why tests can look for it in g.calls.back().
    if (meter.floatScale) e.FillRect({255, 46, 123, 255}, {113.60703f, 707.08984f, 118.181816f, 712.2949f}, nullptr);
    return e.calls;
  }

  MeterModel meter;
  int64_t now = 5 * kMs;
  IBitmap faceplate, fixedOverlay, floatOverlay;
  std::unique_ptr<MeterPanel> panel;
  RecordingGraphics g;
};

TEST_F(MeterPanelTest, FirstFrameDrawsEveryElementAtTheReadingsExactly) {
  for (bool floating : {true, false}) {
    SCOPED_TRACE(floating ? "Float on" : "Float off");
    meter.floatScale = floating;
    // A fresh panel per pass makes this a first frame again. Without it the second pass would
    // start from a primed display.
    MakePanel(FakeBitmap("KelvaneFaceplate.png", 0));
    const MeterReadings r = Music();
    Publish(r);
    Frame();
    for (int i = 0; i < MeterReadings::kCount; ++i) {
      EXPECT_EQ(panel->Display().barValues[i], r[i]) << i;
      EXPECT_EQ(panel->Display().readoutValues[i], r[i]) << i;
    }
    // On a first frame the tint takes the dynamic readings directly, with no fade from zero.
    const float tint[2] = {10.0f, 10.75f};
    EXPECT_TRUE(RecordingGraphics::SameCalls(g.calls, Expected(r, r, r, tint)));
    // Call 0 is the faceplate, so the overlay is call 1.
    EXPECT_EQ(g.calls[1].bitmap, floating ? "KelvaneFloatTicks.png" : "KelvaneFixedScale.png");
    EXPECT_EQ(g.calls.back().color == palette::kFloatMark, floating);
    EXPECT_FALSE(g.AnyBlend());
  }
}

TEST_F(MeterPanelTest, LaterFramesSmoothTowardsTheReadingsOverTheMeasuredTime) {
  Publish(Music());
  Frame();
  MeterReadings quiet = Music();
  quiet.rmsDb[0] = -40.0f;    // falling
  quiet.peakDb[1] = -1.0f;    // rising
  quiet.dynamicDb[0] = 2.0f;  // falling
  quiet.balance = 0.4f;       // copied: the marker uses the raw reading
  quiet.heldPeakDb[0] = -9.0f;
  Publish(quiet);
  Frame(20 * kMs);

  // Replays the same two steps on a separate display state, with times in seconds: the first
  // primes it, the second smooths over 20 ms. Results must match exactly, not just nearly.
  MeterDisplayState reference;
  reference.Advance(Music(), 0.0);
  reference.Advance(quiet, 0.020);
  for (int i = 0; i < MeterReadings::kCount; ++i) {
    EXPECT_EQ(panel->Display().barValues[i], reference.barValues[i]) << i;
    EXPECT_EQ(panel->Display().readoutValues[i], reference.readoutValues[i]) << i;
  }
  // The falling RMS has a time constant of 0.48 s. After 20 ms, exp(-0.0417) = 0.959 of the 26 dB
  // gap remains, so the bar stands near -15.06.
  EXPECT_EQ(panel->Display().barValues.rmsDb[0],
            static_cast<float>(-40.0 + std::exp(-0.020 / 0.48) * 26.0));  // from -14 towards -40

  // The tint follows with a 0.3 s time constant and covers about 6.4% of its gap in 20 ms. Its
  // target is the already smoothed bar value, not the raw reading, so the bars must advance first.
  // The right channel's reading did not change, so its tint stays at 10.75.
  const float g20 = static_cast<float>(1.0 - std::exp(-0.020 / 0.3));
  const float d0 = reference.barValues.dynamicDb[0], d1 = reference.barValues.dynamicDb[1];
  const float tint[2] = {10.0f + (d0 - 10.0f) * g20, 10.75f + (d1 - 10.75f) * g20};
  EXPECT_EQ(panel->DynamicTint()[0], tint[0]);
  EXPECT_EQ(panel->DynamicTint()[1], tint[1]);
  EXPECT_TRUE(
      RecordingGraphics::SameCalls(g.calls, Expected(quiet, reference.barValues, reference.readoutValues, tint)));
}

TEST_F(MeterPanelTest, AfterAStallAFallingRmsBarCoversAboutTwentyTwoPercent) {
  MeterReadings loud = Music();
  loud.rmsDb[0] = -6.0f;
  Publish(loud);
  Frame();
  MeterReadings silent = loud;
  silent.rmsDb[0] = -90.0f;
  Publish(silent);
  Frame(2000 * kMs);
  // 84 is the whole fall from -6 to -90. The expected share is 1 - exp(-0.25), which at a 0.48 s
  // time constant is a step of 0.12 s. The bar therefore stops near -24.6, while a full 2 s step
  // would cover about 98%.
  const float covered = (-6.0f - panel->Display().barValues.rmsDb[0]) / 84.0f;
  EXPECT_NEAR(covered, 0.2212, 1e-4);
}

TEST_F(MeterPanelTest, AClockThatStandsStillOrRunsBackMovesNothing) {
  Publish(Music());
  Frame();
  MeterReadings other = Music();
  other.rmsDb[1] = -60.0f;
  other.dynamicDb[1] = 20.0f;
  Publish(other);
  // The new readings are already published, so any positive elapsed time would move the bar and
  // the tint. A zero step and a step 50 ms back must both count as no time at all.
  for (int64_t step : {int64_t{0}, -50 * kMs}) {
    Frame(step);
    EXPECT_EQ(panel->Display().barValues.rmsDb[1], -18.25f);
    EXPECT_EQ(panel->DynamicTint()[1], 10.75f);
  }
}

TEST_F(MeterPanelTest, NonFiniteReadingsHoldTheBarsAndLeaveTheTintInRange) {
  Publish(Music());
  Frame();
  MeterReadings bad = Music();
  bad.rmsDb[0] = kNaN;
  bad.peakDb[0] = kInf;
  bad.dynamicDb[0] = kNaN;
  bad.maxPeakDb[0] = kInf;  // copied: the readout shows "inf" (nothing drawn) in white
  // The sign bit is set explicitly because the readout draws a minus sign for a negative NaN.
  bad.maxPeakDb[1] = std::copysign(kNaN, -1.0f);
  bad.correlation = kNaN;
  Publish(bad);
  Frame();
  // The display is primed by the first frame, so each bar has a good value to keep when its
  // reading is not finite.
  EXPECT_EQ(panel->Display().barValues.rmsDb[0], -14.0f);
  EXPECT_EQ(panel->Display().barValues.peakDb[0], -4.0f);
  EXPECT_EQ(panel->Display().barValues.correlation, 0.6f);
  EXPECT_EQ(panel->Display().readoutValues.maxPeakDb[0], kInf);
  EXPECT_TRUE(CallsInBox(g, 48.03519f, 167.36328f, 36.59824f).empty()) << "inf draws nothing";
  const auto right = CallsInBox(g, 177.65396f, 167.36328f, 36.217007f);
  ASSERT_EQ(right.size(), 1u) << "-nan draws its minus sign only";
  // A NaN is not above zero, so even its lone minus sign is white.
  EXPECT_EQ(right[0].color, palette::kWhite);
}

TEST_F(MeterPanelTest, DynamicTintStaysWithinZeroToTwentyFour) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(7);
  const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 24.5f, -0.5f, 3.0f, 30.0f};
  std::uniform_int_distribution<int> pick(0, 8);
  // Gaps run from 5 ms backwards to 300 ms forwards, covering clocks that step back, ordinary
  // frames and stalls.
  std::uniform_int_distribution<int64_t> gap(-5 * kMs, 300 * kMs);
  for (int frame = 0; frame < 300; ++frame) {
    MeterReadings r = Music();
    r.dynamicDb[0] = wild[pick(rng)];
    r.dynamicDb[1] = wild[pick(rng)];
    Publish(r);
    // After a reset the next frame copies instead of smoothing, so a raw value such as 30 or 1e30
    // reaches the tint in one step and must still end at 24 or less.
    if (frame % 50 == 0) Press(130.0f, 777.0f);  // Reset now and then
    Frame(gap(rng));
    for (float t : panel->DynamicTint()) {
      // Both comparisons are false for NaN, so these checks also catch a tint that is no longer a
      // number.
      EXPECT_GE(t, 0.0f);
      EXPECT_LE(t, 24.0f);
    }
  }
}

TEST_F(MeterPanelTest, PeakReadoutTurnsRedAboveZeroAndCorrelationMarkerBelowZero) {
  struct Case {
    float maxPeak;
    bool red;
  } peaks[] = {{0.0f, false}, {0.01f, true}, {0.04f, true}, {-0.04f, false}, {kInf, false}, {kNaN, false}};
  for (const Case& c : peaks) {
    MakePanel(faceplate);
    MeterReadings r = Music();
    r.maxPeakDb[0] = c.maxPeak;
    Publish(r);
    Frame();
    const auto calls = CallsInBox(g, 48.03519f, 167.36328f, 36.59824f);
    // Non-finite values leave the box empty, so the colour check below has nothing to look at for
    // them.
    EXPECT_EQ(calls.empty(), !std::isfinite(c.maxPeak)) << c.maxPeak;
    for (const auto& call : calls) EXPECT_EQ(call.color, c.red ? palette::kRed : palette::kWhite) << c.maxPeak;
  }
  struct Corr {
    float value;
    IColor color;
  } corrs[] = {{0.0f, palette::kCyan}, {-0.01f, palette::kRed}, {1.0f, palette::kCyan}, {-1.0f, palette::kRed}};
  for (const Corr& c : corrs) {
    // A new panel copies the correlation exactly. On a primed one the marker would still be moving
    // from the previous case and could have the other colour.
    MakePanel(faceplate);
    MeterReadings r = Music();
    r.correlation = c.value;
    Publish(r);
    Frame();
    bool found = false;
    // The marker is recognised by its top edge. `found` keeps the test from passing when no such
    // rectangle was drawn.
    for (const auto& call : g.calls)
      if (call.op == Op::FillRect && call.rect.T == 138.53516f) {
        EXPECT_EQ(call.color, c.color) << c.value;
        found = true;
      }
    EXPECT_TRUE(found);
  }
}

TEST_F(MeterPanelTest, MissingImagesLeaveTheBackgroundColourAndNoOverlay) {
  MakePanel(NullBitmap("KelvaneFaceplate.txt"), false);
  Publish(Music());
  Frame();
  // Stops the test before it indexes an empty list.
  ASSERT_GE(g.calls.size(), 2u);
  EXPECT_EQ(g.calls[0].op, Op::FillRect);
  EXPECT_EQ(g.calls[0].color, (IColor{255, 8, 10, 12}));
  EXPECT_EQ(g.calls[0].rect, (IRECT{0, 0, 260, 820}));
  EXPECT_TRUE(g.Of(Op::DrawFittedBitmap).empty());
  const float tint[2] = {10.0f, 10.75f};
  EXPECT_TRUE(RecordingGraphics::SameCalls(g.calls, Expected(Music(), Music(), Music(), tint)));
}

TEST_F(MeterPanelTest, OverlayAndFloatMarkFollowTheSettingFrameByFrame) {
  Publish(Music());
  // The same panel is used throughout, so each frame has to read the setting anew rather than keep
  // the one from its construction.
  for (bool floating : {true, false, true, false}) {
    meter.floatScale = floating;
    Frame();
    const auto bitmaps = g.Of(Op::DrawFittedBitmap);
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_EQ(bitmaps[0].bitmap, "KelvaneFaceplate.png");
    EXPECT_EQ(bitmaps[1].bitmap, floating ? "KelvaneFloatTicks.png" : "KelvaneFixedScale.png");
    const bool mark = g.calls.back().rect == IRECT{113.60703f, 707.08984f, 118.181816f, 712.2949f} &&
                      g.calls.back().color == IColor{255, 46, 123, 255};
    EXPECT_EQ(mark, floating);
  }
}

// With `resets` and `toggles` both false, the press lies outside both areas and must change
// nothing in the meter.
struct PressCase {
  const char* name;
  float x, y;
  bool resets, toggles;
};

// The corner cases use the exact edge coordinates, which count as inside. The near misses lie just
// beyond: 65.57 against an edge at 65.571846, and 792.38 against 792.37305.
const PressCase kPresses[] = {
    {"Reset top left corner", 65.571846f, 761.94336f, true, false},
    {"Reset bottom right corner", 194.42815f, 792.37305f, true, false},
    {"Reset middle", 130.0f, 777.0f, true, false},
    {"just left of Reset", 65.57f, 770.0f, false, false},
    {"just below Reset", 130.0f, 792.38f, false, false},
    {"Float top left corner", 109.41349f, 700.2832f, false, true},
    {"Float bottom right corner", 150.5865f, 720.30273f, false, true},
    {"right of Float", 151.0f, 710.0f, false, false},
    {"above Float", 120.0f, 700.28f, false, false},
    {"between the areas", 130.0f, 740.0f, false, false},
    {"on the bars", 66.0f, 400.0f, false, false},
};

TEST_F(MeterPanelTest, PressesActOnTheirInclusiveAreasOnlyAndAlwaysRedraw) {
  // Various buttons and modifier keys: the outcome must depend on the position alone.
  const IMouseMod mods[] = {{true}, {false, true}, {false, false}, {true, false, true, true, true}};
  for (const PressCase& c : kPresses) {
    for (const IMouseMod& mod : mods) {
      SCOPED_TRACE(c.name);
      // Each case starts with the float scale on and no request pending, so a toggle reads as
      // false and a reset as 1.
      meter.floatScale = true;
      meter.resetRequested.store(0);
      MakePanel(faceplate);
      Publish(Music());
      // Primes the display, so that `primed` turning false can only come from the press.
      Frame();
      panel->ClearDirty();
      Press(c.x, c.y, mod);
      EXPECT_EQ(meter.resetRequested.load(), c.resets ? 1 : 0);
      EXPECT_EQ(meter.floatScale, !c.toggles);
      EXPECT_EQ(panel->Display().primed, !c.resets);
      // The qualified call skips any override in the panel and reads the base class's own flag,
      // which was cleared just before the press.
      EXPECT_TRUE(panel->IControl::IsDirty()) << "marked for redraw";
      EXPECT_TRUE(panel->IsDirty());
    }
  }
}

TEST_F(MeterPanelTest, ResetRestartsTheDisplaySoTheNextFrameCopiesTheReadings) {
  Publish(Music());
  Frame();
  MeterReadings changed = Music();
  changed.rmsDb[0] = -50.0f;
  changed.dynamicDb[1] = 20.0f;
  Publish(changed);
  Frame();
  // Confirms that this frame smoothed, otherwise the exact copy after the reset would prove
  // nothing.
  ASSERT_NE(panel->Display().barValues.rmsDb[0], -50.0f);
  Press(130.0f, 777.0f);
  EXPECT_FALSE(panel->Display().primed);
  // The press itself restarts the state at once: bars at -90 and tint at 0, before another frame
  // is drawn.
  EXPECT_EQ(panel->Display().barValues.rmsDb[0], -90.0f);
  EXPECT_EQ(panel->DynamicTint()[1], 0.0f);
  // Even a 3 s gap would only bring a smoothed bar part of the way, so reaching -50 exactly shows
  // that the readings were copied.
  Frame(3000 * kMs);
  EXPECT_EQ(panel->Display().barValues.rmsDb[0], -50.0f);
  EXPECT_EQ(panel->Display().readoutValues.dynamicDb[1], 20.0f);
  EXPECT_EQ(panel->DynamicTint()[1], 20.0f);
}

TEST_F(MeterPanelTest, TwoResetPressesBeforeABlockMakeOneRequest) {
  Press(65.571846f, 761.94336f);
  Press(194.42815f, 792.37305f);
  // The audio side takes the request by exchange at its next block.
  EXPECT_EQ(meter.resetRequested.exchange(0), 1);
  EXPECT_EQ(meter.resetRequested.exchange(0), 0);
}

TEST_F(MeterPanelTest, ADoubleClickOnTheFloatBoxTogglesOnce) {
  RecordingGraphics window;
  MeterPanel* attached =
      new MeterPanel(IRECT{0, 0, 260, 820}, &meter, faceplate, fixedOverlay, floatOverlay, [this] { return now; });
  window.AttachControl(attached);
  meter.floatScale = true;
  // The events go through the window, so its handling of double clicks is tested too. The press
  // turns the scale off, and a second toggle from the double click would turn it back on.
  window.OnMouseDown(115.0f, 710.0f, {true});
  window.OnMouseDblClick(115.0f, 710.0f, {true});
  EXPECT_FALSE(meter.floatScale);
}

}  // namespace
}  // namespace kelvane
