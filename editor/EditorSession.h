#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/IGraphicsOffscreen.h"

namespace kelvane {

class KelvaneMeter;
class MeterPanel;

// An editor opened offscreen the way a host opens the plug-in's view: the framework builds it
// through the plug-in's own graphics factory and layout callbacks. Time is stepped by the
// caller, so frames are reproducible.
class EditorSession {
 public:
  // scale: the host's content scale (device pixels per logical pixel).
  explicit EditorSession(KelvaneMeter& plugin, float scale = 1.0f);
  ~EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // Null when the plug-in's callbacks made no offscreen graphics object.
  IGraphicsOffscreen* Graphics() const { return mGraphics; }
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
  KelvaneMeter& mPlugin;
  IGraphicsOffscreen* mGraphics = nullptr;
  int64_t mNow = 0;
};

}  // namespace kelvane
