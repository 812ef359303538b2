#pragma once

#include <cstdint>
#include <functional>

#include "editor/MeterDisplayState.h"
#include "platform/graphics/IControl.h"
#include "platform/graphics/IGraphicsTypes.h"

namespace kelvane {

struct MeterModel;

// Nanoseconds of a monotonic clock.
using MonotonicClock = std::function<int64_t()>;
int64_t SteadyClockNanoseconds();

// The one control of the editor: draws the whole meter from the model's published readings at
// every frame and answers the Reset button and the Float box through the model.
class MeterPanel : public IControl {
 public:
  MeterPanel(const IRECT& bounds, MeterModel* meter, const IBitmap& faceplate, const IBitmap& fixedScaleOverlay,
             const IBitmap& floatTicksOverlay, MonotonicClock clock = SteadyClockNanoseconds);
  ~MeterPanel() override;

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void Draw(IGraphics& g) override;
  // The meter moves all the time: repaint at every tick.
  bool IsDirty() override { return true; }

  // Tools and tests that step time themselves replace the clock.
  void SetClock(MonotonicClock monotonicClock) { clock = std::move(monotonicClock); }

  const MeterDisplayState& Display() const { return display; }
  // The model the panel reads, as a host tool that meters offline reads it too.
  MeterModel* Model() const { return meter; }
  const float (&DynamicTint() const)[2] { return dynamicTint; }

 private:
  void UpdateDynamicTint(double elapsed);
  void RestartDisplay();

  MeterModel* meter;
  IBitmap faceplate;
  IBitmap fixedScaleOverlay;
  IBitmap floatTicksOverlay;
  MeterDisplayState display;
  bool dynamicTintPrimed = false;
  float dynamicTint[2] = {0.0f, 0.0f};
  int64_t lastFrameTime = 0;
  bool hasLastFrameTime = false;
  MonotonicClock clock;
};

}  // namespace kelvane
