/*
 * Builds the editor in two steps: one function makes the graphics object at the fixed editor size,
 * the other fills it. Three images become bitmaps and go, together with the meter model, into a
 * single MeterPanel that covers the whole surface above the background.
 */
#include "editor/EditorLayout.h"

#include "editor/MeterPalette.h"
#include "editor/MeterPanel.h"
#include "platform/graphics/PlatformGraphics.h"

namespace kelvane {

EditorImages EmbeddedEditorImages() { return {resources::kFaceplate, resources::kFixedScale, resources::kFloatTicks}; }

IGraphics* MakeEditorGraphics(IEditorDelegate& delegate, const char* windowClass, void* moduleHandle) {
  PlatformGraphicsOptions options;
  options.width = kEditorWidth;
  options.height = kEditorHeight;
  options.fps = kEditorFps;
  options.scale = 1.0f;
  // A host window wider or taller than the editor shows the editor's background colour beyond it.
  options.background = palette::kBackground;
  options.windowClass = windowClass;
  options.moduleHandle = moduleHandle;
  return MakePlatformGraphics(&delegate, options);
}

void LayoutEditor(IGraphics& g, MeterModel& meter, const EditorImages& images) {
  auto load = [&g](const resources::EmbeddedImage& image) {
    return g.LoadBitmap(image.name, image.data, image.size, 1, false, 0);
  };
  const IBitmap faceplate = load(images.faceplate);
  const IBitmap fixedScale = load(images.fixedScale);
  const IBitmap floatTicks = load(images.floatTicks);

  g.AttachPanelBackground(IPattern(palette::kBackground));

  const IRECT bounds{0.0f, 0.0f, static_cast<float>(g.Width()), static_cast<float>(g.Height())};
  // The panel stores the address of meter, so the model has to outlive it. An invalid bitmap is
  // passed on as it is; MeterPanel::Draw tests for that.
  g.AttachControl(new MeterPanel(bounds, &meter, faceplate, fixedScale, floatTicks), kNoTag, "");
}

}  // namespace kelvane
