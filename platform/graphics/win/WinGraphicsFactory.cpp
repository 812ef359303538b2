/*
 * Builds the Win32 graphics from the options, leaving its window unopened.
 */
#include "platform/graphics/PlatformGraphics.h"
#include "platform/graphics/win/IGraphicsWin.h"

namespace kelvane {

IGraphics* MakePlatformGraphics(IEditorDelegate* delegate, const PlatformGraphicsOptions& options) {
  auto* graphics = new IGraphicsWin(delegate, options.width, options.height, options.fps, options.scale);
  graphics->SetWindowBackground(options.background);
  graphics->SetWindowClassName(options.windowClass);
  // Shared by all instances, so the last call wins; null falls back to a lookup.
  graphics->SetWinModuleHandle(options.moduleHandle);
  return graphics;
}

}  // namespace kelvane
