// The editor's meter panel under arbitrary readings (NaN, infinities, huge values), frame
// times (stalls, a clock that stands still or runs backwards) and presses anywhere, with any
// button or modifier. Checked at every frame: the smoothing only ever moves an entry towards
// its target, holds it for a non-finite target and passes copied entries through; the
// dynamic tint stays within 0 .. 24; every drawing call is finite and inside the editor;
// a press acts exactly on the Reset button or the Float box (bounds inclusive) and nowhere
// else, and a double-click acts nowhere. Now and then the same readings are drawn by the
// real rasteriser in an editor session.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "editor/EditorSession.h"
#include "editor/MeterPanel.h"
#include "plugin/KelvaneMeter.h"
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

// The two active areas in logical pixels, all bounds inclusive.
bool InReset(float x, float y) { return x >= 65.571846f && x <= 194.42815f && y >= 761.94336f && y <= 792.37305f; }
bool InFloat(float x, float y) { return x >= 109.41349f && x <= 150.5865f && y >= 700.2832f && y <= 720.30273f; }

// Somewhere a press might land: anywhere, any float, or right at an edge of an area.
float PressCoordinate(kelvane::fuzz::FuzzInput& in, float lo, float hi) {
  switch (in.Byte() % 4) {
    case 0: return in.Value<float>(900.0f);
    case 1: return std::nextafter(lo, in.Bool() ? -HUGE_VALF : HUGE_VALF);
    case 2: return std::nextafter(hi, in.Bool() ? -HUGE_VALF : HUGE_VALF);
    default: return lo + (hi - lo) * static_cast<float>(in.Byte()) / 255.0f;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvane::fuzz::FuzzInput in(data, size);
  kelvane::KelvaneMeter meter;
  int64_t now = 1'000'000'000;
  kelvane::MeterPanel panel(kelvane::IRECT(0, 0, 260, 820), &meter.model, kelvane::IBitmap{}, kelvane::IBitmap{},
                            kelvane::IBitmap{}, [&now] { return now; });
  kelvane::testing::CheckingGraphics g;
  MeterReadings snapshot;

  for (int frame = 0; frame < 96 && !in.Empty(); ++frame) {
    // The audio side publishes new values for some entries.
    const int changes = static_cast<int>(in.Range(0, 14));
    for (int i = 0; i < changes; ++i) {
      const int index = static_cast<int>(in.Range(0, MeterReadings::kCount - 1));
      snapshot[index] = in.Value<float>(index < 10 ? 120.0f : (index < 12 ? 30.0f : 1.5f));
    }
    meter.model.publishedReadings.Store(snapshot);

    // Time moves on by a frame, stalls, stands still or even runs backwards.
    switch (in.Byte() % 6) {
      case 0: break;
      case 1: now -= static_cast<int64_t>(in.Raw<uint16_t>()) * 1000; break;
      case 2: now += static_cast<int64_t>(in.Raw<uint32_t>()) * 1000; break;
      default: now += 16'666'667; break;
    }

    // A press, sometimes.
    const uint8_t pressKind = in.Byte() % 4;
    if (pressKind != 0) {
      const bool aimReset = in.Bool();
      const float x =
          aimReset ? PressCoordinate(in, 65.571846f, 194.42815f) : PressCoordinate(in, 109.41349f, 150.5865f);
      const float y =
          aimReset ? PressCoordinate(in, 761.94336f, 792.37305f) : PressCoordinate(in, 700.2832f, 720.30273f);
      const uint8_t mods = in.Byte();
      const kelvane::IMouseMod mod{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0,
                                   (mods & 16) != 0};
      const bool floatBefore = meter.model.floatScale;
      meter.model.resetRequested.store(0);
      // The second press of a double-click arrives as a double-click, which acts on nothing.
      const bool doubleClick = pressKind == 3;
      if (doubleClick) {
        panel.OnMouseDblClick(x, y, mod);
      } else {
        panel.OnMouseDown(x, y, mod);
      }
      const bool reset = !doubleClick && InReset(x, y), toggle = !doubleClick && InFloat(x, y);
      FUZZ_CHECK(meter.model.resetRequested.load() == (reset ? 1 : 0), "press at (%.9g, %.9g): reset %d",
                 static_cast<double>(x), static_cast<double>(y), meter.model.resetRequested.load());
      FUZZ_CHECK(meter.model.floatScale == (toggle ? !floatBefore : floatBefore), "press at (%.9g, %.9g): Float",
                 static_cast<double>(x), static_cast<double>(y));
      if (reset) FUZZ_CHECK(!panel.Display().primed, "a Reset press must restart the display");
    }

    const kelvane::MeterDisplayState before = panel.Display();
    panel.Draw(g);
    FUZZ_CHECK(g.problem.empty(), "frame %d: %s", frame, g.problem.c_str());
    const kelvane::MeterDisplayState& display = panel.Display();
    FUZZ_CHECK(display.primed, "a drawn frame primes the display");
    if (!before.primed) {
      FUZZ_CHECK(std::memcmp(&display.barValues, &snapshot, sizeof snapshot) == 0, "priming must copy the bars");
      FUZZ_CHECK(std::memcmp(&display.readoutValues, &snapshot, sizeof snapshot) == 0, "priming must copy readouts");
    } else {
      for (int i : kBarSmoothed) CheckSmoothed(before.barValues[i], snapshot[i], display.barValues[i], "bar", i);
      for (int i : kReadoutSmoothed)
        CheckSmoothed(before.readoutValues[i], snapshot[i], display.readoutValues[i], "readout", i);
      for (int i : kBarCopied) FUZZ_CHECK(SameBits(display.barValues[i], snapshot[i]), "bar[%d] must be copied", i);
      for (int i : {2, 3}) FUZZ_CHECK(SameBits(display.readoutValues[i], snapshot[i]), "readout[%d] must be copied", i);
      for (int i : kReadoutKept)
        FUZZ_CHECK(SameBits(display.readoutValues[i], before.readoutValues[i]), "readout[%d] must stay", i);
    }
    for (int c = 0; c < 2; ++c) {
      const float tint = panel.DynamicTint()[c];
      FUZZ_CHECK(tint >= 0.0f && tint <= 24.0f, "dynamic tint %d is %.9g", c, static_cast<double>(tint));
    }
  }

  // The same readings through the real rasteriser, with the faceplate images.
  if (in.Bool()) {
    kelvane::EditorSession session(meter, in.Bool() ? 2.0f : 1.0f);
    session.Tick();
    session.Press(130.0f, 710.0f);
    session.Tick(static_cast<double>(in.Range(0, 600)) / 60.0);  // a stall of up to ten seconds
  }
  return 0;
}
