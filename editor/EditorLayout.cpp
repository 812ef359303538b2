#include "editor/EditorLayout.h"

#include "editor/MeterPalette.h"
#include "editor/MeterPanel.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "plugin/KelvaneMeter.h"

namespace kelvane {

EditorImages EmbeddedEditorImages() { return {resources::kFaceplate, resources::kFixedScale, resources::kFloatTicks}; }

IGraphics* MakeEditorGraphics(KelvaneMeter& plugin) {
  // Until the window back ends take over, every platform draws offscreen.
  return new IGraphicsOffscreen(&plugin, kEditorWidth, kEditorHeight, kEditorFps, 1.0f);
}

void LayoutEditor(IGraphics& g, KelvaneMeter& plugin, const EditorImages& images) {
  auto load = [&g](const resources::EmbeddedImage& image) {
    return g.LoadBitmap(image.name, image.data, image.size, 1, false, 0);
  };
  const IBitmap faceplate = load(images.faceplate);
  const IBitmap fixedScale = load(images.fixedScale);
  const IBitmap floatTicks = load(images.floatTicks);

  g.AttachPanelBackground(IPattern(palette::kBackground));

  const IRECT bounds{0.0f, 0.0f, static_cast<float>(g.Width()), static_cast<float>(g.Height())};
  g.AttachControl(new MeterPanel(bounds, &plugin, faceplate, fixedScale, floatTicks), kNoTag, "");
}

}  // namespace kelvane
