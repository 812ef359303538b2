#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/IControl.h"
#include "platform/graphics/IGraphicsTypes.h"

namespace kelvane {

class IEditorDelegate;

// The drawing interface the editor calls, the control list and the frame loop.
// Drawing primitives are virtual so that a back end rasterises them and a test
// double can record them; everything else is shared by every back end.
class IGraphics {
 public:
  IGraphics(IEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  virtual ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // Drawing, in logical pixels. Blend is always null (normal blending, full opacity).
  virtual void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr) = 0;
  virtual void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                        float thickness = 1.0f) = 0;
  virtual void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr) = 0;
  virtual void PathClear() = 0;
  virtual void PathRect(const IRECT& bounds) = 0;
  // Fills the current path (non-zero winding by default) and clears it unless preserved.
  virtual void PathFill(const IPattern& pattern, const IFillOptions& options = {}, const IBlend* blend = nullptr) = 0;

  // Loads (or reuses from the process-wide cache) an image held in memory.
  // targetScale 0 means the screen scale rounded up.
  IBitmap LoadBitmap(const char* name, const void* data, int dataSize, int nStates = 1,
                     bool framesAreHorizontal = false, int targetScale = 0);

  // The background panel is inserted before every other control.
  void AttachPanelBackground(const IPattern& pattern);
  // Takes ownership of the control and appends it to the control list.
  IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int index) const { return mControls[index].get(); }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int FPS() const { return mFPS; }
  IRECT GetBounds() const { return {0.0f, 0.0f, static_cast<float>(mWidth), static_cast<float>(mHeight)}; }
  float GetScreenScale() const { return mScreenScale; }
  float GetDrawScale() const { return mDrawScale; }
  void SetScreenScale(float scale);
  IEditorDelegate* GetDelegate() const { return mDelegate; }

  // Window back ends: open a child window of the host's parent, close it again.
  virtual void* OpenWindow(void* parent) {
    (void)parent;
    return nullptr;
  }
  virtual void CloseWindow() {}

  // Mouse input from the back end, in logical pixels.
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseDblClick(float x, float y, const IMouseMod& mod);

 protected:
  IEditorDelegate* mDelegate;
  int mWidth;
  int mHeight;
  int mFPS;
  float mScreenScale = 1.0f;
  float mDrawScale;
  std::vector<std::unique_ptr<IControl>> mControls;
};

}  // namespace kelvane
