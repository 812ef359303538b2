#pragma once

#include <functional>

namespace kelvane {

class IGraphics;  // the graphics layer, platform/graphics/IGraphics.h
class RunLoopBridge;

namespace vst3 {
class IRunLoop;
}

// The editor side of a plug-in. A plug-in sets the two callbacks in its constructor;
// the framework's view calls OpenEditor / CloseEditor on the host's UI thread.
//
// Window back ends plug in at the graphics object: the default hooks call its
// OpenWindow(parent), CloseWindow() and SetScreenScale(scale), and delete it on close.
// A plug-in or test may override the hooks instead.
class IEditorDelegate {
 public:
  IEditorDelegate() = default;
  virtual ~IEditorDelegate();
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  std::function<IGraphics*()> mMakeGraphicsFunc;
  std::function<void(IGraphics*)> mLayoutFunc;

  // The open editor's graphics object, or null.
  IGraphics* GetUI() const { return mGraphics; }

  // Builds the editor into the host's parent window: the graphics object (if none
  // exists), its window, then the layout. Without callbacks nothing is built.
  void OpenEditor(void* parent);

  // Closes the window and destroys the graphics object with its controls.
  void CloseEditor();

  // The host's content scale; kept for editors opened later.
  void SetEditorScale(float scale);
  float GetEditorScale() const { return mEditorScale; }

  // Linux: the host's run loop (from the view's frame); null elsewhere and while no frame
  // offers one. A graphics object that is an IRunLoopClient gets its window's descriptor and
  // a frame timer registered with it between opening and closing its window.
  vst3::IRunLoop* GetHostRunLoop() const { return mRunLoop; }
  void SetHostRunLoop(vst3::IRunLoop* runLoop);  // keeps its own reference

 protected:
  virtual void OpenGraphicsWindow(IGraphics& graphics, void* parent);
  virtual void CloseGraphicsWindow(IGraphics& graphics);
  virtual void SetGraphicsScale(IGraphics& graphics, float scale);
  virtual void DestroyGraphics(IGraphics* graphics);

 private:
  IGraphics* mGraphics = nullptr;
  float mEditorScale = 1.0f;
  vst3::IRunLoop* mRunLoop = nullptr;
  RunLoopBridge* mRunLoopBridge = nullptr;  // while an editor driven by the run loop is open
};

}  // namespace kelvane
