#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/IGraphicsRaster.h"

namespace kelvane {

class IEditorDelegate;
class MeterPanel;

// An editor opened the way a host opens the plug-in's view, but with no parent window: the
// framework builds it through the plug-in's own graphics factory and layout callbacks (those of
// `editor`, the plug-in's editor side), and the frames stay in memory (the window back ends open
// no window without a parent). Time is stepped by the caller, so frames are reproducible.
class EditorSession {
 public:
  // scale: the host's content scale (device pixels per logical pixel).
  explicit EditorSession(IEditorDelegate& editor, float scale = 1.0f);
  ~EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // Null when the plug-in's callbacks made no graphics object of the software rasteriser.
  IGraphicsRaster* Graphics() const { return mGraphics; }
  MeterPanel* Panel() const;

  // Moves the editor's clock on and runs one frame tick.
  void Tick(double seconds = 1.0 / 60.0);
  // Presses in logical pixels, delivered through the graphics object like a window's.
  void Press(float x, float y, const IMouseMod& mod = {true});
  void DoubleClick(float x, float y, const IMouseMod& mod = {true});

  // The last frame as straight RGBA bytes, FrameWidth() x FrameHeight() device pixels.
  std::vector<uint8_t> FrameRgba() const;
  int FrameWidth() const;
  int FrameHeight() const;
  // Writes the last frame as a PNG file; false when it could not be written.
  bool WritePng(const std::string& path) const;

 private:
  IEditorDelegate& mEditor;
  IGraphicsRaster* mGraphics = nullptr;
  int64_t mNow = 0;
};

}  // namespace kelvane
