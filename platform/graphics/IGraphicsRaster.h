#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/Raster.h"

namespace kelvane {

// A rectangle of device pixels that changed in the last frame.
struct IPixelRegion {
  int x = 0, y = 0, w = 0, h = 0;
};

// What the last tick did, for tests, tools and benchmarks.
struct IFrameStats {
  int tilesInvalidated = 0;  // tiles inside the invalidated area
  int tilesPainted = 0;      // tiles whose drawing changed and were rasterised (in part)
  int64_t pixelsPainted = 0;
  int controlsDrawn = 0;
  int commands = 0;  // drawing calls recorded
  int regions = 0;   // regions handed to PresentRegions
};

// The software rasteriser and the frame loop shared by every back end.
//
// Device pixels = logical pixels x screen scale. Each tick records the controls' drawing into a
// display list binned into square tiles of device pixels; a tile is rasterised only when its
// commands differ from the previous frame's, so a panel that repaints everything at every tick
// costs what actually changed. Every pixel depends only on the commands that touch it, so the
// frame is exactly the one a full repaint would give.
//
// A back end derives from this class and only: calls OnTick() from its timer, forwards mouse
// presses and double-clicks (OnMouseDown, OnMouseDblClick, logical pixels), reports the screen
// scale through ReadScreenScale() (or SetScreenScale()), and copies the changed regions of
// FramePixels() to the screen in PresentRegions().
class IGraphicsRaster : public IGraphics {
 public:
  static constexpr int kTileShift = 7;
  static constexpr int kTileSize = 1 << kTileShift;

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
  enum class Kind : uint32_t { Rect, RectPaint, Quad, Path, Image };

  // One command's part in one tile; rectangle kinds carry their geometry clipped to the tile,
  // so a change far away in a long rectangle leaves this tile's entry equal.
  struct TileEntry {
    Kind kind;
    uint32_t colour;
    raster::DeviceRect rect;
    uint32_t ref;
    uint32_t tileAndOpaque;  // tile index << 1 | paints the whole tile opaquely
  };

  struct Command {
    raster::Paint paint;
    float qx[4], qy[4];
    raster::DeviceRect dest;
    std::shared_ptr<const RasterImage> image;
    uint64_t imageId = 0;
    bool aligned = false;
    int ax = 0, ay = 0;
    int firstRect = 0, nRects = 0;
    bool evenOdd = false;
    // The last comparison with a command of the previous frame, which recurs in every tile
    // the command covers.
    mutable uint32_t comparedWith = UINT32_MAX;
    mutable bool comparedSame = false;
  };

  // One frame's drawing: the commands, and their entries grouped by tile in drawing order.
  struct Frame {
    std::vector<Command> commands;
    std::vector<raster::DeviceRect> pathRects;
    std::vector<TileEntry> recorded;  // in drawing order
    std::vector<TileEntry> byTile;    // grouped by tile, drawing order kept
    std::vector<uint32_t> tileStart;  // per tile, into byTile; one more at the end
    std::vector<uint32_t> fullCover;  // per tile, the last entry painting it all opaquely, or none
    void Clear() {
      commands.clear();
      pathRects.clear();
      recorded.clear();
    }
  };

  struct Tile {
    int64_t lastFrame = -1;  // the last frame that recorded this tile
  };

  struct FittedImage {
    uint64_t sourceId;
    int w, h;
    std::shared_ptr<const RasterImage> image;
    uint64_t lastUse;
  };

  void Resize();
  void Invalidate(const IRECT& logical);
  bool MeetsInvalidated(const IRECT& logical) const;
  void Bin(Kind kind, uint32_t colour, const raster::DeviceRect& rect, bool clipToTile, uint32_t ref, bool opaque);
  uint32_t AddCommand(Command&& command);
  void GroupByTile(Frame& frame);
  bool CoversTile(const raster::DeviceRect& r, int tx, int ty) const {
    return r.x0 <= static_cast<float>(tx * kTileSize) && r.y0 <= static_cast<float>(ty * kTileSize) &&
           r.x1 >= static_cast<float>(std::min((tx + 1) * kTileSize, mBuffer.width)) &&
           r.y1 >= static_cast<float>(std::min((ty + 1) * kTileSize, mBuffer.height));
  }
  // Entries equal in kind, colour and rectangle, and, for those that refer to a command, in it.
  bool Same(const TileEntry& a, const Frame& fa, const TileEntry& b, const Frame& fb) const {
    if (std::memcmp(&a, &b, offsetof(TileEntry, ref)) != 0) return false;
    return a.kind == Kind::Rect || SameEntry(a, fa, b, fb);
  }
  bool SameEntry(const TileEntry& a, const Frame& fa, const TileEntry& b, const Frame& fb) const;
  bool SameCommand(Kind kind, const Command& ca, const Frame& fa, const Command& cb, const Frame& fb) const;
  // The changed pixels of a tile, as a few disjoint rectangles.
  struct TileParts {
    static constexpr int kMax = 8;
    int n = 0;
    raster::PixelRect rects[kMax];
    void Add(raster::PixelRect r);
  };

  void PaintTile(int tx, int ty, const raster::PixelRect& clip);

  void PaintRange(const TileEntry* entries, size_t n, const raster::PixelRect& clip, size_t start);
  TileParts ChangedParts(int tx, int ty, const Frame& frame, const Frame& previous) const;
  void CollectRegions();
  std::shared_ptr<const RasterImage> Fitted(const std::shared_ptr<const RasterImage>& source, int w, int h);
  std::shared_ptr<const RasterImage> Composited(const std::shared_ptr<const RasterImage>& base,
                                                const std::shared_ptr<const RasterImage>& over);

  raster::PixelBuffer mBuffer;
  float mBufferScale = 0.0f;
  float mFrameWidth = 0.0f, mFrameHeight = 0.0f;
  int mTilesX = 0, mTilesY = 0;
  std::vector<Tile> mTiles;
  std::vector<uint8_t> mMarked;   // tile inside this frame's invalidated area
  std::vector<TileParts> mChanged;  // parts of each tile rasterised this frame
  Frame mFrames[2];
  int mCurrentFrame = 0;
  int64_t mFrameNumber = 1;  // tiles start at -1: never the previous frame
  bool mRecording = false;
  bool mFullRepaint = true;
  bool mIncremental = true;
  std::vector<IRECT> mPath;
  std::vector<IRECT> mLastBounds;
  std::vector<uint8_t> mDirty;
  std::vector<uint32_t> mCursor;
  std::vector<IPixelRegion> mRegions;
  std::vector<FittedImage> mFittedImages;
  struct CompositeImage {
    uint64_t baseId, overId;
    std::shared_ptr<const RasterImage> image;
    uint64_t lastUse;
  };
  std::vector<CompositeImage> mComposites;
  // The last command, when it is an opaque image on whole pixels: an image drawn right over
  // it on the same pixels is folded into it.
  uint32_t mFoldInto = UINT32_MAX;
  uint64_t mFittedClock = 0;
  raster::ImageScratch mScratch;
  IFrameStats mStats;
};

}  // namespace kelvane
