#pragma once

#include <atomic>
#include <cstdint>

#include "platform/framework/IPlugVST3.h"
#include "plugin/PublishedReadings.h"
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
  bool PassesAudioUnchanged() const override { return true; }

  // Our meter behind one of its interface pointers (same module only), else null.
  static KelvaneMeter* FromUnknown(vst3::FUnknown* unknown);

  StereoMeterEngine engine;              // audio side only: the two callbacks
  std::atomic<uint8_t> resetRequested{0};  // 1 = the editor asked for a reset not yet taken
  bool floatScale = true;                // the editor's "Float" box; editor thread only
  PublishedReadings publishedReadings;   // the readings the editor copies each frame

  // Copies the engine's readings into publishedReadings, field by field.
  void PublishReadings();
};

}  // namespace kelvane
