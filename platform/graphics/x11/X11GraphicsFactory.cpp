#include "platform/graphics/PlatformGraphics.h"
#include "platform/graphics/x11/IGraphicsX11.h"

namespace kelvane {

// X11 child windows need no class name or module handle.
IGraphics* MakePlatformGraphics(IEditorDelegate* delegate, const PlatformGraphicsOptions& options) {
  auto* graphics = new IGraphicsX11(delegate, options.width, options.height, options.fps, options.scale);
  graphics->SetWindowBackground(options.background);
  return graphics;
}

}  // namespace kelvane
