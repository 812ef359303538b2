#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/IGraphicsRaster.h"

namespace kelvane {

// A back end without a window: frames render into memory at a scale chosen by code, which
// also drives the ticks and the mouse. Used by tests, tools and host snapshots.
class IGraphicsOffscreen : public IGraphicsRaster {
 public:
  IGraphicsOffscreen(IEditorDelegate* delegate, int width, int height, int fps = 60, float screenScale = 1.0f);

  // The scale the next tick picks up, as a window would report a new display scale. Without a
  // new report the screen scale stays as it is, also one set through SetScreenScale().
  void SetBackEndScale(float scale) {
    mBackEndScale = scale;
    mBackEndScaleReported = true;
  }

  // There is no window; a non-null handle tells the caller that drawing is ready.
  void* OpenWindow(void* parent) override;
  void CloseWindow() override { mOpen = false; }
  bool IsOpen() const { return mOpen; }

  // A pixel of the last frame in device pixels, as straight (not premultiplied) colour.
  IColor GetPixel(int x, int y) const;
  // The last frame as straight RGBA8, FrameWidth() x FrameHeight(), rows top to bottom.
  std::vector<uint8_t> ReadRGBA() const;
  // Writes the last frame as a PNG file; false when the file cannot be written.
  bool WritePng(const std::string& path) const;

  int NPresented() const { return mPresented; }

 protected:
  float ReadScreenScale() override {
    if (!mBackEndScaleReported) return GetScreenScale();
    mBackEndScaleReported = false;
    return mBackEndScale;
  }
  void PresentRegions(const IPixelRegion* regions, int nRegions) override;

 private:
  float mBackEndScale;
  bool mBackEndScaleReported = false;
  bool mOpen = false;
  int mPresented = 0;
};

// Writes straight RGBA8 pixels as a PNG file.
bool WritePngFile(const std::string& path, const uint8_t* rgba, int width, int height);
// Encodes straight RGBA8 pixels as PNG bytes (empty on failure).
std::vector<uint8_t> EncodePng(const uint8_t* rgba, int width, int height);

}  // namespace kelvane
