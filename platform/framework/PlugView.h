/*
 * Declares the reference-counted object through which a VST3 host opens, sizes and closes the
 * plug-in's window. The host reaches it through two interfaces, one for the view and one for the
 * content scale, which share one reference count and one set of state. The frame, the scale and
 * the attached flag are kept here so that framework code can read them back through plain getters.
 */
#pragma once

#include <atomic>

#include "platform/framework/FrameworkUtils.h"
#include "platform/framework/IPlugAPIBase.h"
#include "platform/vst3/View.h"

namespace kelvane {

// The editor view the host embeds. It keeps its owner alive, and drives the owner's
// editor (IEditorDelegate::OpenEditor / CloseEditor / SetEditorScale) on the UI thread.
class PlugView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
 public:
  PlugView(IPlugAPIBase& editor, vst3::FUnknown* owner, HostCallChecker* checks);
  virtual ~PlugView();
  PlugView(const PlugView&) = delete;
  PlugView& operator=(const PlugView&) = delete;

  // The one platform window type this build embeds into.
  static const char* PlatformType();

  // The two interface bases sit at different addresses inside the object, so the pointer handed
  // out has to be cast to the interface that was asked for.
  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID interfaceId, void** obj) override;
  vst3::uint32 KELVANE_VST3_CALL addRef() override;
  vst3::uint32 KELVANE_VST3_CALL release() override;

  vst3::tresult KELVANE_VST3_CALL isPlatformTypeSupported(vst3::FIDString type) override;
  vst3::tresult KELVANE_VST3_CALL attached(void* parent, vst3::FIDString type) override;
  vst3::tresult KELVANE_VST3_CALL removed() override;
  vst3::tresult KELVANE_VST3_CALL onWheel(float distance) override;
  vst3::tresult KELVANE_VST3_CALL onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult KELVANE_VST3_CALL onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult KELVANE_VST3_CALL getSize(vst3::ViewRect* size) override;
  vst3::tresult KELVANE_VST3_CALL onSize(vst3::ViewRect* newSize) override;
  vst3::tresult KELVANE_VST3_CALL onFocus(vst3::TBool state) override;
  vst3::tresult KELVANE_VST3_CALL setFrame(vst3::IPlugFrame* frame) override;
  vst3::tresult KELVANE_VST3_CALL canResize() override;
  vst3::tresult KELVANE_VST3_CALL checkSizeConstraint(vst3::ViewRect* rect) override;

  vst3::tresult KELVANE_VST3_CALL setContentScaleFactor(float factor) override;

  // Hands out the bare pointer without adding a reference; null until a frame has been set.
  vst3::IPlugFrame* GetFrame() const { return mFrame; }
  float GetContentScale() const { return mScale; }
  bool IsAttached() const { return mAttached; }

 private:
  void TakeRunLoop(vst3::FUnknown* source);

  // Starts at 1, so whoever constructs the view already owns a reference and must release it or
  // pass it on.
  std::atomic<vst3::uint32> mRefCount{1};
  IPlugAPIBase& mEditor;
  vst3::FUnknown* mOwner;
  HostCallChecker* mChecks;
  vst3::IPlugFrame* mFrame = nullptr;
  bool mAttached = false;
  float mScale = 1.0f;
};

}  // namespace kelvane
