#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/DrawingList.h"
#include "platform/graphics/Raster.h"

namespace kelvane {

// A rectangle of device pixels that changed in the last frame.
struct IPixelRegion {
  int x = 0, y = 0, w = 0, h = 0;
};

namespace drawing {

// The frame's pixels cut into square tiles. A tile is painted only where it was invalidated and
// its drawing changed; what is painted is presented as a few regions.
//
// One edge convention throughout: a device rectangle touches the pixels [floor(x0), ceil(x1)) x
// [floor(y0), ceil(y1)) inside the frame, and the tiles holding them.
class TileGrid {
 public:
  static constexpr int kTileShift = 7;
  static constexpr int kTileSize = 1 << kTileShift;

  // Tiles [x0, x1) x [y0, y1).
  struct TileRange {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  // A frame of width x height pixels: every tile is new, so it is painted whole.
  void Resize(int width, int height);

  // The pixels a rectangle touches (empty for one that is empty, NaN or outside the frame).
  raster::PixelRect Pixels(const raster::DeviceRect& r) const;
  TileRange Tiles(const raster::PixelRect& pixels) const;
  // The tile a rectangle lies in when it lies inside one without reaching its right or bottom
  // edge, else kManyTiles. Any other rectangle goes the long way, which looks at whether it
  // covers its tiles.
  uint32_t OnlyTile(const raster::DeviceRect& r) const {
    if (r.x0 >= 0.0f && r.y0 >= 0.0f && r.x1 < mWidthF && r.y1 < mHeightF) {
      const int tx = static_cast<int>(r.x0) >> kTileShift, ty = static_cast<int>(r.y0) >> kTileShift;
      if ((static_cast<int>(r.x1) >> kTileShift) == tx && (static_cast<int>(r.y1) >> kTileShift) == ty) {
        return static_cast<uint32_t>(ty * mTilesX + tx);
      }
    }
    return kManyTiles;
  }

  // A new tick: nothing is invalidated or changed yet.
  void StartTick();
  void Invalidate(const raster::DeviceRect& r);
  void InvalidateAll();
  bool MeetsInvalidated(const raster::DeviceRect& r) const;
  int CountInvalidated() const;
  // Frame `frame` records the invalidated tiles. Those it did not record in the frame before (or
  // all, with `whole`) are painted whole; in the others only the damage is.
  void StartFrame(int64_t frame, bool whole);
  // The pixels of the invalidated tiles under a rectangle change.
  void Damage(const raster::DeviceRect& r);
  // Lists, in every tile with changed pixels, the entries that touch it.
  void GatherEntries(const DrawingList& list);
  // Paints the changed parts of every tile from the list GatherEntries() saw.
  struct PaintCount {
    int tiles = 0;
    int64_t pixels = 0;
  };
  PaintCount PaintChanged(const DrawingList& list, raster::PixelBuffer& buffer, raster::ImageScratch& scratch) const;
  // The changed parts of the tiles; parts that continue each other across tiles are merged.
  void CollectRegions(std::vector<IPixelRegion>& regions) const;

 private:
  struct Tile {
    int64_t lastFrame = -1;  // the last frame that recorded this tile
    // When the tile is painted: this frame's entries that touch it, and the position among them
    // of the last one painting all of it opaquely, or none.
    FrameList<uint32_t> entries;
    uint32_t fullCover = UINT32_MAX;
  };
  // The changed pixels of a tile, as a few disjoint rectangles.
  struct TileParts {
    static constexpr int kMax = 8;
    int n = 0;
    raster::PixelRect rects[kMax];
    void Add(raster::PixelRect r);
  };

  size_t Index(int tx, int ty) const { return static_cast<size_t>(ty) * mTilesX + tx; }
  raster::PixelRect TilePixels(int tx, int ty) const;
  bool CoversTile(const raster::DeviceRect& r, int tx, int ty) const;
  void PaintTile(const DrawingList& list, const Tile& tile, const raster::PixelRect& clip, raster::PixelBuffer& buffer,
                 raster::ImageScratch& scratch) const;

  int mWidth = 0, mHeight = 0;
  float mWidthF = 0.0f, mHeightF = 0.0f;
  int mTilesX = 0, mTilesY = 0;
  std::vector<Tile> mTiles;
  std::vector<uint8_t> mMarked;     // tile inside this tick's invalidated area
  std::vector<uint8_t> mWhole;      // tile repainted whole this frame
  std::vector<TileParts> mChanged;  // parts of each tile painted this frame
};

}  // namespace drawing
}  // namespace kelvane
