/*
 * Holds the editor's graphics object from opening to closing. Opening makes it through the factory
 * callback, applies the scale, opens the window, hooks up the run loop and lets the layout
 * callback fill it. Scale and run loop are kept apart from the object, so both can be set before
 * an editor opens.
 */
#include "platform/framework/IEditorDelegate.h"

#include "platform/framework/RunLoopBridge.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/IRunLoopClient.h"
#include "platform/vst3/View.h"

namespace kelvane {

// An editor still open when the plug-in goes away is closed with the default hooks.
IEditorDelegate::~IEditorDelegate() {
  // Closing comes first, so the bridge detaches while the run loop reference is still held.
  CloseEditor();
  SetHostRunLoop(nullptr);
}

void IEditorDelegate::OpenEditor(void* parent) {
  if (mGraphics == nullptr && mMakeGraphicsFunc) mGraphics = mMakeGraphicsFunc();
  if (mGraphics == nullptr) return;
  SetGraphicsScale(*mGraphics, mEditorScale);
  OpenGraphicsWindow(*mGraphics, parent);
  // A back end driven by the host's run loop gets its descriptor and frame timer registered.
  if (auto* client = dynamic_cast<IRunLoopClient*>(mGraphics); client != nullptr && mRunLoop != nullptr) {
    mRunLoopBridge = RunLoopBridge::Attach(*mRunLoop, *client);
  }
  if (mLayoutFunc) mLayoutFunc(mGraphics);
}

void IEditorDelegate::CloseEditor() {
  if (mGraphics == nullptr) return;
  IGraphics* graphics = mGraphics;
  // Cleared before the teardown, so a nested CloseEditor returns at once instead of deleting the
  // object twice.
  mGraphics = nullptr;
  // The bridge was attached to this object, so it goes before the window and the object do.
  if (mRunLoopBridge != nullptr) {
    mRunLoopBridge->Detach();
    mRunLoopBridge = nullptr;
  }
  CloseGraphicsWindow(*graphics);
  DestroyGraphics(graphics);
}

void IEditorDelegate::SetEditorScale(float scale) {
  mEditorScale = scale;
  if (mGraphics != nullptr) SetGraphicsScale(*mGraphics, scale);
}

void IEditorDelegate::SetHostRunLoop(vst3::IRunLoop* runLoop) {
  if (runLoop == mRunLoop) return;
  // The new reference is taken before the old one is dropped; null only drops the old one.
  if (runLoop != nullptr) runLoop->addRef();
  if (mRunLoop != nullptr) mRunLoop->release();
  mRunLoop = runLoop;
}

void IEditorDelegate::OpenGraphicsWindow(IGraphics& graphics, void* parent) { graphics.OpenWindow(parent); }

void IEditorDelegate::CloseGraphicsWindow(IGraphics& graphics) { graphics.CloseWindow(); }

void IEditorDelegate::SetGraphicsScale(IGraphics& graphics, float scale) { graphics.SetScreenScale(scale); }

void IEditorDelegate::DestroyGraphics(IGraphics* graphics) { delete graphics; }

}  // namespace kelvane
