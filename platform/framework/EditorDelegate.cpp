#include "platform/framework/IEditorDelegate.h"

// The graphics layer is optional for the framework: when its header is present, the
// default hooks drive it; until then no graphics object can exist to be driven.
#if __has_include("platform/graphics/IGraphics.h")
#include "platform/graphics/IGraphics.h"
#define KELVANE_HAVE_GRAPHICS 1
#endif

namespace kelvane {

#if KELVANE_HAVE_GRAPHICS
namespace {
template <class G>
concept OpensWindow = requires(G& g, void* parent) { g.OpenWindow(parent); };
template <class G>
concept ClosesWindow = requires(G& g) { g.CloseWindow(); };
template <class G>
concept TakesScreenScale = requires(G& g, float scale) { g.SetScreenScale(scale); };
}  // namespace
#endif

// An editor still open when the plug-in goes away is closed with the default hooks.
IEditorDelegate::~IEditorDelegate() { CloseEditor(); }

void IEditorDelegate::OpenEditor(void* parent) {
  if (mGraphics == nullptr && mMakeGraphicsFunc) mGraphics = mMakeGraphicsFunc();
  if (mGraphics == nullptr) return;
  SetGraphicsScale(*mGraphics, mEditorScale);
  OpenGraphicsWindow(*mGraphics, parent);
  if (mLayoutFunc) mLayoutFunc(mGraphics);
}

void IEditorDelegate::CloseEditor() {
  if (mGraphics == nullptr) return;
  IGraphics* graphics = mGraphics;
  mGraphics = nullptr;
  CloseGraphicsWindow(*graphics);
  DestroyGraphics(graphics);
}

void IEditorDelegate::SetEditorScale(float scale) {
  mEditorScale = scale;
  if (mGraphics != nullptr) SetGraphicsScale(*mGraphics, scale);
}

void IEditorDelegate::OpenGraphicsWindow([[maybe_unused]] IGraphics& graphics, [[maybe_unused]] void* parent) {
#if KELVANE_HAVE_GRAPHICS
  if constexpr (OpensWindow<IGraphics>) graphics.OpenWindow(parent);
#endif
}

void IEditorDelegate::CloseGraphicsWindow([[maybe_unused]] IGraphics& graphics) {
#if KELVANE_HAVE_GRAPHICS
  if constexpr (ClosesWindow<IGraphics>) graphics.CloseWindow();
#endif
}

void IEditorDelegate::SetGraphicsScale([[maybe_unused]] IGraphics& graphics, [[maybe_unused]] float scale) {
#if KELVANE_HAVE_GRAPHICS
  if constexpr (TakesScreenScale<IGraphics>) graphics.SetScreenScale(scale);
#endif
}

void IEditorDelegate::DestroyGraphics([[maybe_unused]] IGraphics* graphics) {
#if KELVANE_HAVE_GRAPHICS
  delete graphics;
#endif
}

}  // namespace kelvane
