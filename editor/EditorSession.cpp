#include "editor/EditorSession.h"

#include "editor/MeterPanel.h"
#include "plugin/KelvaneMeter.h"

namespace kelvane {

EditorSession::EditorSession(KelvaneMeter& plugin, float scale) : mPlugin(plugin) {
  // As the framework does for a host view: the factory callback, then the layout callback.
  mPlugin.SetEditorScale(scale);
  mPlugin.OpenEditor(nullptr);
  mGraphics = dynamic_cast<IGraphicsOffscreen*>(mPlugin.GetUI());
  // The offscreen back end reports its own display scale at every tick, as a window does.
  if (mGraphics) mGraphics->SetBackEndScale(scale);
  if (MeterPanel* panel = Panel()) panel->SetClock([this] { return mNow; });
}

EditorSession::~EditorSession() { mPlugin.CloseEditor(); }

MeterPanel* EditorSession::Panel() const {
  if (mGraphics == nullptr) return nullptr;
  for (int i = 0; i < mGraphics->NControls(); ++i)
    if (auto* panel = dynamic_cast<MeterPanel*>(mGraphics->GetControl(i))) return panel;
  return nullptr;
}

void EditorSession::Tick(double seconds) {
  mNow += static_cast<int64_t>(seconds * 1e9);
  if (mGraphics) mGraphics->OnTick();
}

void EditorSession::Press(float x, float y, const IMouseMod& mod) {
  if (mGraphics) mGraphics->OnMouseDown(x, y, mod);
}

void EditorSession::DoubleClick(float x, float y, const IMouseMod& mod) {
  if (mGraphics) mGraphics->OnMouseDblClick(x, y, mod);
}

int EditorSession::FrameWidth() const { return mGraphics ? mGraphics->FrameWidth() : 0; }
int EditorSession::FrameHeight() const { return mGraphics ? mGraphics->FrameHeight() : 0; }

std::vector<uint8_t> EditorSession::FrameRgba() const {
  return mGraphics ? mGraphics->ReadRGBA() : std::vector<uint8_t>{};
}

bool EditorSession::WritePng(const std::string& path) const { return mGraphics && mGraphics->WritePng(path); }

}  // namespace kelvane
