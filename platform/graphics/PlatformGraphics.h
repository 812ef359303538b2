#pragma once

#include "platform/graphics/IGraphics.h"

namespace kelvane {

// What a window back end is told by the plug-in that opens it: nothing about the product is
// written in the platform code.
struct PlatformGraphicsOptions {
  int width = 0;  // logical pixels
  int height = 0;
  int fps = 60;
  float scale = 1.0f;
  // Shown where the host makes the window larger than the editor (the editor stays top left).
  IColor background{255, 0, 0, 0};
  // Win32: the name of the window class the editor's windows belong to, one per product, so
  // that two plug-ins built on this layer never share a class. Empty: a generic name.
  const char* windowClass = "";
  // Win32: the module instance the class is registered with; null: the module holding this code.
  void* moduleHandle = nullptr;
};

// The graphics factory: a new graphics object of this platform's window back end (Win32 on
// Windows, X11 on Linux), owned by the caller. The back end library that is linked defines it.
IGraphics* MakePlatformGraphics(IEditorDelegate* delegate, const PlatformGraphicsOptions& options);

}  // namespace kelvane
