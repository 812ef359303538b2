/*
 * Runs an editor without a window: opening it yields a raster graphics object, time is stepped by
 * hand, and finished frames are read back as bytes or a PNG. The panel's clock is replaced by
 * mNow, so Tick moves mNow first and then lets the graphics object draw. Without a raster graphics
 * object, input does nothing and frames are empty.
 */
#include "editor/EditorSession.h"

#include "editor/MeterPanel.h"
#include "platform/framework/IEditorDelegate.h"
#include "platform/graphics/IGraphicsOffscreen.h"

namespace kelvane {

EditorSession::EditorSession(IEditorDelegate& editor, float scale) : mEditor(editor) {
  // As the framework does for a host view: the factory callback, then the layout callback.
  mEditor.SetEditorScale(scale);
  mEditor.OpenEditor(nullptr);
  mGraphics = dynamic_cast<IGraphicsRaster*>(mEditor.GetUI());
  // Panel() searches mGraphics, so this has to follow the assignment. The clock holds this, so the
  // session must stay alive while the panel can draw.
  if (MeterPanel* panel = Panel()) panel->SetClock([this] { return mNow; });
}

EditorSession::~EditorSession() { mEditor.CloseEditor(); }

MeterPanel* EditorSession::Panel() const {
  if (mGraphics == nullptr) return nullptr;
  for (int i = 0; i < mGraphics->NControls(); ++i)
    if (auto* panel = dynamic_cast<MeterPanel*>(mGraphics->GetControl(i))) return panel;
  return nullptr;
}

void EditorSession::Tick(double seconds) {
  // Truncates to whole nanoseconds: a 1/60 s tick adds 16666666, so 60 ticks come to 999999960.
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
  std::vector<uint8_t> out;
  if (mGraphics == nullptr) return out;
  const uint32_t* pixels = mGraphics->FramePixels();
  const size_t n = static_cast<size_t>(FrameWidth()) * static_cast<size_t>(FrameHeight());
  out.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    // Premultiplied, red in the lowest byte; the editor's frames are opaque, where this is a copy.
    const uint32_t p = pixels[i];
    const uint32_t a = p >> 24;
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = (p >> (8 * k)) & 0xFFu;
      // Undoes the premultiplication with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 =
      // 128. Alpha 0 is kept away from the division.
      const uint32_t straight = a == 255 ? c : (a == 0 ? 0 : (c * 255 + a / 2) / a);
      out[i * 4 + k] = static_cast<uint8_t>(straight > 255 ? 255 : straight);
    }
    out[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

bool EditorSession::WritePng(const std::string& path) const {
  const std::vector<uint8_t> rgba = FrameRgba();
  return !rgba.empty() && WritePngFile(path, rgba.data(), FrameWidth(), FrameHeight());
}

}  // namespace kelvane
