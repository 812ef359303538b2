#pragma once

#include "platform/framework/IPlugVST3.h"
#include "plugin/MeterModel.h"
#include "plugin/StereoMeterEngine.h"

namespace kelvane {

// The configuration the plug-in hands its framework base.
PluginConfig KelvaneMeterConfig();

// The meter: passes audio through, measures it, and publishes the readings for the editor.
class KelvaneMeter : public IPlugVST3 {
 public:
  KelvaneMeter();
  ~KelvaneMeter() override;

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  void OnReset() override;

  // Our meter behind one of its interface pointers (same module only), else null.
  static KelvaneMeter* FromUnknown(vst3::FUnknown* unknown);

  StereoMeterEngine engine;  // audio side only: the two callbacks
  MeterModel model;          // what the editor meets: readings, reset request, Float

  // Copies the engine's readings into the model's publishedReadings, field by field.
  void PublishReadings();
};

}  // namespace kelvane
