/*
 * Keeps the owned control list and routes mouse input through it. The panel goes in at the front
 * of the list and other controls at its end. Both mouse handlers search from the end, so the later
 * control wins where bounds overlap, and a press outside them all is dropped.
 */
#include "platform/graphics/IGraphics.h"

#include <cmath>

#include "platform/graphics/IPanelControl.h"

namespace kelvane {

IGraphics::IGraphics(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : mDelegate(delegate), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale) {}

IGraphics::~IGraphics() = default;

void IGraphics::SetScreenScale(float scale) {
  // Written as a negation so that NaN is turned away along with zero and negative scales.
  if (!(scale > 0.0f) || scale == mScreenScale) return;
  mScreenScale = scale;
}

void IGraphics::AttachPanelBackground(const IPattern& pattern) {
  auto panel = std::make_unique<IPanelControl>(GetBounds(), pattern);
  panel->mGraphics = this;
  mControls.insert(mControls.begin(), std::move(panel));
}

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group) {
  control->mTag = ctrlTag;
  // Only the pointer is kept, so the string must outlive the control's use of it.
  control->mGroup = group;
  control->mGraphics = this;
  mControls.emplace_back(control);
  return control;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // The topmost control under the pointer gets the press.
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
    const IRECT& r = (*it)->GetRECT();
    // All four edges count as inside.
    if (x >= r.L && x <= r.R && y >= r.T && y <= r.B) {
      (*it)->OnMouseDown(x, y, mod);
      return;
    }
  }
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
    const IRECT& r = (*it)->GetRECT();
    if (x >= r.L && x <= r.R && y >= r.T && y <= r.B) {
      (*it)->OnMouseDblClick(x, y, mod);
      return;
    }
  }
}

}  // namespace kelvane
