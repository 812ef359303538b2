// The editor's display under arbitrary readings (NaN, infinities, huge values) and
// elapsed times: the smoothing only ever moves an entry towards its target, holds it
// for a non-finite target, and passes copied entries through unchanged; and every
// drawing call the renderers make stays finite and inside the editor.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "editor/Indicators.h"
#include "editor/LevelBars.h"
#include "editor/MeterDisplayState.h"
#include "editor/NumericReadout.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/CheckingGraphics.h"

namespace {

using kelvane::MeterReadings;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An entry smoothed from `before` towards `target`.
void CheckSmoothed(float before, float target, float after, const char* record, int index) {
  if (!std::isfinite(target)) {
    FUZZ_CHECK(SameBits(before, after), "%s[%d] moved for a non-finite target", record, index);
  } else if (!std::isfinite(before)) {
    FUZZ_CHECK(after == target, "%s[%d] did not take the target after a non-finite value", record, index);
  } else if (std::isfinite(before - target)) {
    // The difference is formed in single precision, so the result may pass either end by
    // one rounding step of that difference.
    const auto b = static_cast<double>(before), t = static_cast<double>(target), a = static_cast<double>(after);
    const double slack = (std::fabs(b) + std::fabs(t)) * 0x1p-23;
    const double lo = (b < t ? b : t) - slack;
    const double hi = (b < t ? t : b) + slack;
    FUZZ_CHECK(a >= lo && a <= hi, "%s[%d] left [%.9g, %.9g]: %.9g", record, index, lo, hi, a);
  } else {
    FUZZ_CHECK(!std::isnan(after), "%s[%d] became NaN", record, index);
  }
}

constexpr int kBarSmoothed[] = {0, 1, 6, 7, 10, 11, 13};
constexpr int kBarCopied[] = {2, 3, 4, 5, 8, 9, 12};
constexpr int kReadoutSmoothed[] = {6, 7, 10, 11};
constexpr int kReadoutKept[] = {0, 1, 4, 5, 8, 9, 12, 13};

void DrawAll(kelvane::IGraphics& g, const MeterReadings& bars, const MeterReadings& readouts,
             const MeterReadings& snapshot, bool floating, float tintL, float tintR) {
  const kelvane::IColor white(255, 241, 245, 246);
  kelvane::DrawDynamicScaleTicks(g);
  kelvane::DrawHorizontalMarker(g, 99.697266f, snapshot.balance * 0.5f + 0.5f, white);
  kelvane::DrawHorizontalMarker(g, 138.53516f, bars.correlation * 0.5f + 0.5f, white);
  kelvane::DrawNumericReadout(g, readouts.maxPeakDb[0], 48.03519f, 167.36328f, 36.59824f, white);
  kelvane::DrawNumericReadout(g, readouts.maxPeakDb[1], 177.65396f, 167.36328f, 36.217007f, white);
  kelvane::DrawNumericReadout(g, readouts.rmsDb[0], 48.41642f, 186.58203f, 36.217007f, white);
  kelvane::DrawNumericReadout(g, readouts.dynamicDb[0], 91.4956f, 186.58203f, 36.979473f, white);
  kelvane::DrawNumericReadout(g, readouts.dynamicDb[1], 132.28738f, 186.58203f, 37.360703f, white);
  kelvane::DrawNumericReadout(g, readouts.rmsDb[1], 178.03519f, 186.58203f, 35.073315f, white);
  const float top = 219.01367f;
  kelvane::DrawPeakStrip(g, 45.7478f, top, 459.24805f, bars.peakDb[0], snapshot.heldPeakDb[0]);
  kelvane::DrawRmsBar(g, 57.18475f, top, 17.917889f, 459.24805f, bars.rmsDb[0], snapshot.rmsHoldDb[0]);
  kelvane::DrawDynamicBar(g, 108.651024f, top, 17.917889f, 458.84766f, bars.dynamicDb[0], bars.peakDb[0], floating,
                          tintL);
  kelvane::DrawDynamicBar(g, 134.95601f, top, 16.774193f, 458.84766f, bars.dynamicDb[1], bars.peakDb[1], floating,
                          tintR);
  kelvane::DrawRmsBar(g, 186.42229f, top, 17.155424f, 459.24805f, bars.rmsDb[1], snapshot.rmsHoldDb[1]);
  kelvane::DrawPeakStrip(g, 212.34604f, top, 459.24805f, bars.peakDb[1], snapshot.heldPeakDb[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvane::fuzz::FuzzInput in(data, size);
  kelvane::MeterDisplayState display;
  MeterReadings snapshot;
  kelvane::testing::CheckingGraphics g;

  for (int frame = 0; frame < 128 && !in.Empty(); ++frame) {
    // Change some entries of the published readings, then draw one frame.
    const int changes = static_cast<int>(in.Range(0, 14));
    for (int i = 0; i < changes; ++i) {
      const int index = static_cast<int>(in.Range(0, MeterReadings::kCount - 1));
      snapshot[index] = in.Value<float>(index < 10 ? 120.0f : (index < 12 ? 30.0f : 1.5f));
    }
    if ((in.Byte() & 15) == 0) display = kelvane::MeterDisplayState{};  // as a Reset press restarts it

    const double elapsed = in.Value<double>(0.2);
    const bool wasPrimed = display.primed;
    const kelvane::MeterDisplayState before = display;
    const MeterReadings& bars = display.Advance(snapshot, elapsed);
    FUZZ_CHECK(&bars == &display.barValues, "Advance must return the bar values");
    FUZZ_CHECK(display.primed, "Advance must prime the display");
    if (!wasPrimed) {
      FUZZ_CHECK(std::memcmp(&display.barValues, &snapshot, sizeof snapshot) == 0, "priming must copy the bars");
      FUZZ_CHECK(std::memcmp(&display.readoutValues, &snapshot, sizeof snapshot) == 0, "priming must copy readouts");
    } else {
      for (int i : kBarSmoothed) CheckSmoothed(before.barValues[i], snapshot[i], display.barValues[i], "bar", i);
      for (int i : kReadoutSmoothed)
        CheckSmoothed(before.readoutValues[i], snapshot[i], display.readoutValues[i], "readout", i);
      for (int i : kBarCopied)
        FUZZ_CHECK(SameBits(display.barValues[i], snapshot[i]), "bar[%d] must be copied", i);
      for (int i : {2, 3})
        FUZZ_CHECK(SameBits(display.readoutValues[i], snapshot[i]), "readout[%d] must be copied", i);
      for (int i : kReadoutKept)
        FUZZ_CHECK(SameBits(display.readoutValues[i], before.readoutValues[i]), "readout[%d] must stay", i);
    }

    const float tintL = in.Value<float>(30.0f);
    const float tintR = in.Value<float>(30.0f);
    DrawAll(g, display.barValues, display.readoutValues, snapshot, in.Bool(), tintL, tintR);
    FUZZ_CHECK(g.problem.empty(), "frame %d: %s", frame, g.problem.c_str());
  }
  return 0;
}
