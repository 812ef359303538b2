#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/DrawingList.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/Raster.h"
#include "platform/graphics/Recorder.h"
#include "platform/graphics/TileGrid.h"

namespace kelvane {

// What the last tick did, for tests, tools and benchmarks.
struct IFrameStats {
  int tilesInvalidated = 0;  // tiles inside the invalidated area
  int tilesPainted = 0;      // tiles whose drawing changed and were rasterised (in part)
  int64_t pixelsPainted = 0;
  int controlsDrawn = 0;
  int commands = 0;  // drawing calls recorded
  int regions = 0;   // regions handed to PresentRegions
};

// The software rasteriser's frame loop, shared by every back end.
//
// Device pixels = logical pixels x screen scale. Each tick records the controls' drawing into a
// drawing list (Recorder) and compares it with the previous frame's (DiffDrawingLists); only the
// pixels under drawing that differs are rasterised, tile by tile (TileGrid), so a panel that
// repaints everything at every tick costs what actually changed. Every pixel depends only on the
// drawing that touches it, in its order, so the frame is exactly the one a full repaint would give.
//
// A back end derives from this class and only: calls OnTick() from its timer, forwards mouse
// presses and double-clicks (OnMouseDown, OnMouseDblClick, logical pixels), reports the screen
// scale through ReadScreenScale() (or SetScreenScale()), and copies the changed regions of
// FramePixels() to the screen in PresentRegions().
class IGraphicsRaster : public IGraphics {
 public:
  static constexpr int kTileSize = drawing::TileGrid::kTileSize;

  IGraphicsRaster(IEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  ~IGraphicsRaster() override;

  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr) override;
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.0f) override;
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr) override;
  void PathClear() override;
  void PathRect(const IRECT& bounds) override;
  void PathFill(const IPattern& pattern, const IFillOptions& options = {}, const IBlend* blend = nullptr) override;

  // One frame: re-read the scale, collect the controls that must be redrawn, invalidate their
  // bounds grown by 0.75, paint the controls meeting that area in list order, rasterise the
  // tiles that changed and present them.
  void OnTick();

  // Repaints everything at the next tick (for example after the back end lost its pixels).
  void InvalidateAll() { mFullRepaint = true; }
  // With incremental painting off, every tick draws every control and rasterises every tile:
  // the reference that incremental frames are compared with.
  void SetIncremental(bool incremental) { mIncremental = incremental; }

  // The frame: premultiplied RGBA8 (red in the lowest byte), FrameWidth() pixels per row.
  const uint32_t* FramePixels() const { return mBuffer.pixels.data(); }
  int FrameWidth() const { return mBuffer.width; }
  int FrameHeight() const { return mBuffer.height; }
  // Screen scale x draw scale, limited to 0.25 .. 8 so that no host value can ask for an
  // absurd frame.
  float DeviceScale() const {
    const float s = GetScreenScale() * GetDrawScale();
    return s >= 0.25f ? (s <= 8.0f ? s : 8.0f) : (s > 0.0f ? 0.25f : 1.0f);
  }
  const IFrameStats& LastFrameStats() const { return mStats; }
  const std::vector<IPixelRegion>& LastRegions() const { return mRegions; }

 protected:
  // Asked at the start of every tick; a different value becomes the screen scale.
  virtual float ReadScreenScale() { return GetScreenScale(); }
  // The regions of FramePixels() that changed in this tick; called only when some did.
  virtual void PresentRegions(const IPixelRegion* regions, int nRegions) {
    (void)regions;
    (void)nRegions;
  }

 private:
  void Resize();
  // Invalidates the controls that must be redrawn; true when some tile is invalidated.
  bool InvalidateControls();
  void RecordControls(drawing::DrawingList& list, bool everything);
  void PaintChanges(const drawing::DrawingList& list, const drawing::DrawingList& previous);

  raster::PixelBuffer mBuffer;
  float mBufferScale = 0.0f;
  drawing::TileGrid mGrid;
  drawing::Recorder mRecorder;
  drawing::DrawingList mLists[2];
  int mCurrentList = 0;
  drawing::FrameList<raster::DeviceRect> mDamage;
  int64_t mFrameNumber = 1;  // tiles start at -1: never the previous frame
  bool mFullRepaint = true;
  bool mIncremental = true;
  std::vector<IRECT> mLastBounds;
  std::vector<uint8_t> mDirty;
  std::vector<IPixelRegion> mRegions;
  raster::ImageScratch mScratch;
  IFrameStats mStats;
};

}  // namespace kelvane
