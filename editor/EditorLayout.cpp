#include "editor/EditorLayout.h"

#include "editor/MeterPalette.h"
#include "editor/MeterPanel.h"
#include "plugin/KelvaneMeter.h"

#if defined(_WIN32)
#include "platform/framework/PluginFactory.h"
#include "platform/graphics/win/IGraphicsWin.h"
#elif defined(__linux__)
#include "platform/graphics/x11/IGraphicsX11.h"
#else
#include "platform/graphics/IGraphicsOffscreen.h"
#endif

namespace kelvane {

EditorImages EmbeddedEditorImages() { return {resources::kFaceplate, resources::kFixedScale, resources::kFloatTicks}; }

IGraphics* MakeEditorGraphics(KelvaneMeter& plugin) {
#if defined(_WIN32)
  auto* graphics = new IGraphicsWin(&plugin, kEditorWidth, kEditorHeight, kEditorFps, 1.0f);
  // The window class is registered with the instance handle that module initialisation published.
  graphics->SetWinModuleHandle(ModuleHandle());
  return graphics;
#elif defined(__linux__)
  return new IGraphicsX11(&plugin, kEditorWidth, kEditorHeight, kEditorFps, 1.0f);
#else
  return new IGraphicsOffscreen(&plugin, kEditorWidth, kEditorHeight, kEditorFps, 1.0f);
#endif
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
