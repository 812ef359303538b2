#pragma once

#include "platform/vst3/Base.h"
#include "plugin/MeterModel.h"

namespace kelvane {

class IEditorDelegate;

// The meter's own interface beside VST3's, asked for with queryInterface on the component by
// the project's tools, which link the plug-in into themselves: the model the editor reads and
// the editor side that opens its views. A host that does not know the id never meets it. It
// hands out this module's C++ objects, so only code built with the module may use it.
class IMeterAccess : public vst3::FUnknown {
 public:
  static constexpr vst3::Uid iid = vst3::MakeUid(0x17530ED1, 0xBBF14516, 0x967C6057, 0x2F7A15A9);
  // Both live as long as the instance.
  virtual MeterModel* KELVANE_VST3_CALL Model() = 0;
  virtual IEditorDelegate* KELVANE_VST3_CALL Editor() = 0;

 protected:
  ~IMeterAccess() = default;
};

}  // namespace kelvane
