#pragma once

#include "platform/framework/IPlugVST3.h"
#include "plugin/MeterAccess.h"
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

 protected:
  void* OwnInterface(const vst3::TUID interfaceId) override;

 private:
  // The meter's own interface; its references are the instance's.
  class Access final : public IMeterAccess {
   public:
    explicit Access(KelvaneMeter& meter) : mMeter(meter) {}
    vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 KELVANE_VST3_CALL addRef() override;
    vst3::uint32 KELVANE_VST3_CALL release() override;
    MeterModel* KELVANE_VST3_CALL Model() override;
    IEditorDelegate* KELVANE_VST3_CALL Editor() override;

   private:
    KelvaneMeter& mMeter;
  };
  Access mAccess{*this};
};

}  // namespace kelvane
