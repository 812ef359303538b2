#pragma once

#include <functional>

#include "platform/graphics/IGraphicsTypes.h"

namespace kelvane {

class IGraphics;
class IControl;

using IActionFunction = std::function<void(IControl*)>;

inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;
inline constexpr int kNoTag = -1;

// Base of every control: bounds, an optional parameter and action, and the
// virtuals the frame loop and the mouse handling call.
class IControl {
 public:
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr)
      : mRECT(bounds), mParamIdx(paramIdx), mActionFunc(std::move(actionFunc)) {}
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  virtual void OnMouseDown(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
  // The second press of a double-click arrives here, not as a press.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
  virtual void Draw(IGraphics& g) = 0;
  // Asked at every tick; true means the control's bounds are repainted.
  virtual bool IsDirty() {
    if (mAnimationFunc) {
      mAnimationFunc(this);
      return true;
    }
    return mDirty;
  }

  // Marks the control for repaint at the next tick; with triggerAction the action function runs.
  void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx) {
    (void)valIdx;
    mDirty = true;
    if (triggerAction && mActionFunc) mActionFunc(this);
  }
  void ClearDirty() { mDirty = false; }

  const IRECT& GetRECT() const { return mRECT; }
  void SetRECT(const IRECT& bounds) { mRECT = bounds; }
  int GetParamIdx() const { return mParamIdx; }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }
  void SetAnimation(IActionFunction func) { mAnimationFunc = std::move(func); }

  int GetTag() const { return mTag; }
  const char* GetGroup() const { return mGroup; }
  IGraphics* GetUI() const { return mGraphics; }

 private:
  friend class IGraphics;
  IRECT mRECT;
  int mParamIdx;
  IActionFunction mActionFunc;
  IActionFunction mAnimationFunc;
  bool mDirty = true;
  int mTag = kNoTag;
  const char* mGroup = "";
  IGraphics* mGraphics = nullptr;
};

}  // namespace kelvane
