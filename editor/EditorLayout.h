#pragma once

#include "platform/graphics/IGraphics.h"
#include "resources/EmbeddedImages.h"

namespace kelvane {

class KelvaneMeter;

inline constexpr int kEditorWidth = 260;
inline constexpr int kEditorHeight = 820;
inline constexpr int kEditorFps = 60;

// The three images the layout loads; the embedded ones unless a test hands others.
struct EditorImages {
  resources::EmbeddedImage faceplate;
  resources::EmbeddedImage fixedScale;
  resources::EmbeddedImage floatTicks;
};
EditorImages EmbeddedEditorImages();

// The graphics factory callback: a new 260 x 820 graphics object of the platform's window back
// end (Win32 on Windows, X11 on Linux) at 60 frames per second and scale 1, owned by the caller
// (the framework's editor side).
IGraphics* MakeEditorGraphics(KelvaneMeter& plugin);

// The layout callback: loads the images, puts the background panel under everything and
// attaches the one MeterPanel. Every graphics object gets it exactly once.
void LayoutEditor(IGraphics& g, KelvaneMeter& plugin, const EditorImages& images = EmbeddedEditorImages());

}  // namespace kelvane
