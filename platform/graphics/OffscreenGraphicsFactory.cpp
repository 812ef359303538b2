#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/PlatformGraphics.h"

namespace kelvane {

// The graphics factory of programs that open editors offscreen only: frames in memory, no
// window system at all.
IGraphics* MakePlatformGraphics(IEditorDelegate* delegate, const PlatformGraphicsOptions& options) {
  return new IGraphicsOffscreen(delegate, options.width, options.height, options.fps, options.scale);
}

}  // namespace kelvane
