#pragma once

#include "editor/EditorSize.h"
#include "platform/graphics/IGraphics.h"
#include "resources/EmbeddedImages.h"

namespace kelvane {

class IEditorDelegate;
struct MeterModel;

// The three images the layout loads; the embedded ones unless a test hands others.
struct EditorImages {
  resources::EmbeddedImage faceplate;
  resources::EmbeddedImage fixedScale;
  resources::EmbeddedImage floatTicks;
};
EditorImages EmbeddedEditorImages();

// The graphics factory callback: a new 260 x 820 graphics object of the platform's window back
// end at 60 frames per second and scale 1, owned by the caller (the framework's editor side).
// The plug-in says what the platform knows its windows by: windowClass names them (Win32) and
// moduleHandle is the module instance their class is registered with (null: the module holding
// the code).
IGraphics* MakeEditorGraphics(IEditorDelegate& delegate, const char* windowClass = "", void* moduleHandle = nullptr);

// The layout callback: loads the images, puts the background panel under everything and
// attaches the one MeterPanel, which reads and drives the meter through `meter`. Every graphics
// object gets it exactly once.
void LayoutEditor(IGraphics& g, MeterModel& meter, const EditorImages& images = EmbeddedEditorImages());

}  // namespace kelvane
