/*
 * Puts the plug-in's editor into a window supplied by the host, and translates between the host's
 * device pixels and the editor's logical size. The host normally sets a frame, attaches a parent
 * window and later calls removed(); the frame, or failing that the factory's context, supplies the
 * run loop the editor uses outside Windows. The attached flag pairs each opening of the editor
 * with one close, in removed() or in the destructor. The content scale is shared by the size
 * queries and the size constraint.
 */
#include "platform/framework/PlugView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/framework/PluginFactory.h"

namespace kelvane {

using namespace vst3;

PlugView::PlugView(IPlugAPIBase& editor, FUnknown* owner, HostCallChecker* checks)
    : mEditor(editor), mOwner(owner), mChecks(checks) {
  // createView passes the plug-in object as both editor and owner, so this reference keeps mEditor
  // valid even if the host drops the plug-in before the view.
  if (mOwner != nullptr) mOwner->addRef();
}

PlugView::~PlugView() {
  // A host that releases the view without removed() still gets its window closed.
  if (mAttached) mEditor.CloseEditor();
  mEditor.SetHostRunLoop(nullptr);
  if (mFrame != nullptr) mFrame->release();
  // Comes last: it may destroy the plug-in, and with it the editor used above.
  if (mOwner != nullptr) mOwner->release();
}

const char* PlugView::PlatformType() {
#if defined(_WIN32)
  return kPlatformTypeHWND;
#else
  return kPlatformTypeX11EmbedWindowID;
#endif
}

tresult PlugView::queryInterface(const TUID interfaceId, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  void* found = nullptr;
  if (SameUid(interfaceId, FUnknown::iid) || SameUid(interfaceId, IPlugView::iid)) {
    found = static_cast<IPlugView*>(this);
  } else if (SameUid(interfaceId, IPlugViewContentScaleSupport::iid)) {
    found = static_cast<IPlugViewContentScaleSupport*>(this);
  }
  *obj = found;
  if (found == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 PlugView::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PlugView::release() {
  // fetch_sub returns the count before the decrement, so an old value of 1 gives 0 and deletes the
  // view. The result stays in a local because no member may be touched after that.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult PlugView::isPlatformTypeSupported(FIDString type) {
  return type != nullptr && std::strcmp(type, PlatformType()) == 0 ? kResultTrue : kResultFalse;
}

tresult PlugView::attached(void* parent, FIDString type) {
  if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
  if (parent == nullptr) return kInvalidArgument;
  // One editor per instance: a second view cannot open while another one shows it.
  if (mAttached || mEditor.GetUI() != nullptr) {
    if (mChecks != nullptr) mChecks->Note(HostIssue::kViewAttachedTwice);
    return kResultFalse;
  }
  mAttached = true;
  // The run loop comes with the frame; some hosts offer it on the factory's context instead.
  if (mEditor.GetHostRunLoop() == nullptr) TakeRunLoop(mFrame);
  if (mEditor.GetHostRunLoop() == nullptr) TakeRunLoop(FactoryHostContext());
  // Opened only after the search for a run loop, so the editor already has one, if the host offers
  // it, while it builds its window.
  mEditor.OpenEditor(parent);
  return kResultOk;
}

tresult PlugView::removed() {
  if (!mAttached) {
    if (mChecks != nullptr) mChecks->Note(HostIssue::kViewRemovedUnattached);
    return kResultFalse;
  }
  mEditor.CloseEditor();
  mEditor.SetHostRunLoop(nullptr);
  mAttached = false;
  return kResultOk;
}

tresult PlugView::onWheel(float) { return kResultFalse; }
tresult PlugView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult PlugView::onKeyUp(char16, int16, int16) { return kResultFalse; }
tresult PlugView::onFocus(TBool) { return kResultOk; }

// View rectangles are device pixels: logical size times the content scale.
tresult PlugView::getSize(ViewRect* size) {
  if (size == nullptr) return kInvalidArgument;
  size->left = 0;
  size->top = 0;
  const double scale = static_cast<double>(mScale);
  // Rounded to the nearest pixel: 601 logical units at scale 1.25 are 751.25, reported as 751.
  size->right = static_cast<int32>(std::lround(mEditor.GetEditorWidth() * scale));
  size->bottom = static_cast<int32>(std::lround(mEditor.GetEditorHeight() * scale));
  return kResultTrue;
}

// The editor has one size; the host is told so by canResize.
tresult PlugView::onSize(ViewRect*) { return kResultFalse; }

tresult PlugView::setFrame(IPlugFrame* frame) {
  // The new frame is retained before the old one is released, so setting the same frame again
  // cannot drop its last reference.
  if (frame != nullptr) frame->addRef();
  if (mFrame != nullptr) mFrame->release();
  mFrame = frame;
  // Hosts clear the frame before removed(); the run loop stays with the editor until then.
  if (frame != nullptr) TakeRunLoop(frame);
  return kResultTrue;
}

void PlugView::TakeRunLoop(FUnknown* source) {
#if !defined(_WIN32)
  void* obj = nullptr;
  if (source != nullptr && source->queryInterface(IRunLoop::iid.data(), &obj) == kResultOk && obj != nullptr) {
    auto* runLoop = static_cast<IRunLoop*>(obj);
    mEditor.SetHostRunLoop(runLoop);
    // Gives back the reference that queryInterface added.
    runLoop->release();
  }
#else
  (void)source;
#endif
}

tresult PlugView::canResize() { return mEditor.GetHostResizable() ? kResultTrue : kResultFalse; }

tresult PlugView::checkSizeConstraint(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  // 64-bit arithmetic: a host's rectangle may span the whole int32 range.
  const double scale = static_cast<double>(mScale);
  const int64 width = static_cast<int64>(rect->right) - rect->left;
  const int64 height = static_cast<int64>(rect->bottom) - rect->top;
  // The clamp keeps the quotient within int, since a scale below 1 enlarges a width that may
  // already exceed the int32 range.
  const auto logical = [scale](int64 pixels) {
    const double value = std::round(static_cast<double>(pixels) / scale);
    return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
  };
  int w = logical(width);
  int h = logical(height);
  const bool inside = mEditor.ConstrainEditorSize(w, h);
  // The left and top edges stay put and only right and bottom move. At scale 1.5, a 900-pixel
  // width is 600 logical; if the editor constrains that to 640, right becomes left + 960.
  rect->right = static_cast<int32>(std::clamp<int64>(rect->left + std::llround(w * scale), INT32_MIN, INT32_MAX));
  rect->bottom = static_cast<int32>(std::clamp<int64>(rect->top + std::llround(h * scale), INT32_MIN, INT32_MAX));
  return inside ? kResultTrue : kResultFalse;
}

tresult PlugView::setContentScaleFactor(float factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors;
  // checkSizeConstraint divides by this scale.
  if (!(factor > 0.0f) || !std::isfinite(factor)) return kInvalidArgument;
  mScale = factor;
  mEditor.SetEditorScale(factor);
  return kResultTrue;
}

}  // namespace kelvane
