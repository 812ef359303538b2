/*
 * Keeps track of which pixels of a tiled frame must be repainted, repaints those from a drawing
 * list and reports them as regions. A tick starts with StartTick(), then Invalidate() marks tiles,
 * StartFrame() picks the marked ones to paint whole, and Damage() adds smaller rectangles to the
 * others. GatherEntries() then sorts the list's entries into the tiles that have changed parts,
 * which PaintChanged() replays and CollectRegions() reads out. The per-tile vectors share one
 * index, row by row, so they are resized together.
 */
#include "platform/graphics/TileGrid.h"

#include <algorithm>
#include <climits>

#include "platform/graphics/ScanConvert.h"

namespace kelvane::drawing {

void TileGrid::Resize(int width, int height) {
  mWidth = width;
  mHeight = height;
  mWidthF = static_cast<float>(width);
  mHeightF = static_cast<float>(height);
  // Rounds up so that a partial tile at the right or bottom counts: a width of 300 gives (300 +
  // 127) / 128 = 3 tiles, the last 44 pixels wide.
  mTilesX = (width + kTileSize - 1) / kTileSize;
  mTilesY = (height + kTileSize - 1) / kTileSize;
  // Clearing first rebuilds every tile with lastFrame -1; resize() alone would keep the old tiles
  // and their frame numbers.
  mTiles.clear();
  mTiles.resize(static_cast<size_t>(mTilesX) * mTilesY);
  mMarked.assign(mTiles.size(), 0);
  mWhole.assign(mTiles.size(), 0);
  mChanged.assign(mTiles.size(), TileParts{});
}

raster::PixelRect TileGrid::Pixels(const raster::DeviceRect& r) const {
  const float x0 = std::min(std::max(r.x0, 0.0f), mWidthF), y0 = std::min(std::max(r.y0, 0.0f), mHeightF);
  const float x1 = std::max(std::min(r.x1, mWidthF), 0.0f), y1 = std::max(std::min(r.y1, mHeightF), 0.0f);
  // A NaN passes through the clamps above and makes a comparison false, so the negated test
  // catches it before the casts to int.
  if (!(x1 > x0 && y1 > y0)) return {};
  // Non-negative and inside the frame here, so truncation is floor.
  return {static_cast<int>(x0), static_cast<int>(y0), raster::CeilInt(x1), raster::CeilInt(y1)};
}

TileGrid::TileRange TileGrid::Tiles(const raster::PixelRect& p) const {
  if (p.Empty()) return {};
  // The last pixel is x1 - 1, so a rectangle ending at x1 = 128 stays in tile 0 (127 >> 7) and
  // does not reach into tile 1.
  return {p.x0 >> kTileShift, p.y0 >> kTileShift, ((p.x1 - 1) >> kTileShift) + 1, ((p.y1 - 1) >> kTileShift) + 1};
}

// Tiles at the right and bottom are trimmed to the frame, so a rectangle that just reaches the
// frame's edge can still cover them in CoversTile().
raster::PixelRect TileGrid::TilePixels(int tx, int ty) const {
  return {tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, mWidth),
          std::min((ty + 1) * kTileSize, mHeight)};
}

bool TileGrid::CoversTile(const raster::DeviceRect& r, int tx, int ty) const {
  const raster::PixelRect t = TilePixels(tx, ty);
  return r.x0 <= static_cast<float>(t.x0) && r.y0 <= static_cast<float>(t.y0) && r.x1 >= static_cast<float>(t.x1) &&
         r.y1 >= static_cast<float>(t.y1);
}

// Leaves mTiles alone: lastFrame has to outlive the tick for StartFrame() to compare it.
void TileGrid::StartTick() {
  std::fill(mMarked.begin(), mMarked.end(), 0);
  std::fill(mWhole.begin(), mWhole.end(), 0);
  for (TileParts& parts : mChanged) parts.n = 0;
}

void TileGrid::Invalidate(const raster::DeviceRect& r) {
  const TileRange range = Tiles(Pixels(r));
  for (int ty = range.y0; ty < range.y1; ++ty) {
    for (int tx = range.x0; tx < range.x1; ++tx) mMarked[Index(tx, ty)] = 1;
  }
}

void TileGrid::InvalidateAll() { std::fill(mMarked.begin(), mMarked.end(), 1); }

// Answers by whole tiles: after x 0..10 was invalidated, a rectangle at x 100..110 in the same
// tile row meets it too, as both lie in tile column 0.
bool TileGrid::MeetsInvalidated(const raster::DeviceRect& r) const {
  const TileRange range = Tiles(Pixels(r));
  for (int ty = range.y0; ty < range.y1; ++ty) {
    for (int tx = range.x0; tx < range.x1; ++tx) {
      if (mMarked[Index(tx, ty)]) return true;
    }
  }
  return false;
}

int TileGrid::CountInvalidated() const {
  int n = 0;
  // Marks are 0 or 1, so their sum is the count.
  for (uint8_t m : mMarked) n += m;
  return n;
}

// Damage() drops what falls into unmarked tiles, so a tile that sat out a frame may have missed
// changes. One recorded in frame 5 but not in 6 is therefore painted whole in 7, since 5 != 7 - 1.
// Marks must be set before this call.
void TileGrid::StartFrame(int64_t frame, bool whole) {
  for (size_t t = 0; t < mTiles.size(); ++t) {
    if (!mMarked[t]) continue;
    if (whole || mTiles[t].lastFrame != frame - 1) {
      const int tx = static_cast<int>(t % static_cast<size_t>(mTilesX));
      const int ty = static_cast<int>(t / static_cast<size_t>(mTilesX));
      mWhole[t] = 1;
      mChanged[t].Add(TilePixels(tx, ty));
    }
    mTiles[t].lastFrame = frame;
  }
}

void TileGrid::Damage(const raster::DeviceRect& r) {
  const raster::PixelRect pixels = Pixels(r);
  const TileRange range = Tiles(pixels);
  // Inside a single tile the pixels need no cutting. An empty range fails this test and runs no
  // loop below.
  if (range.x1 == range.x0 + 1 && range.y1 == range.y0 + 1) {
    const size_t t = Index(range.x0, range.y0);
    if (mMarked[t] && !mWhole[t]) mChanged[t].Add(pixels);
    return;
  }
  for (int ty = range.y0; ty < range.y1; ++ty) {
    for (int tx = range.x0; tx < range.x1; ++tx) {
      const size_t t = Index(tx, ty);
      // A whole tile already has its full rectangle as a part, so more damage adds nothing.
      if (!mMarked[t] || mWhole[t]) continue;
      const raster::PixelRect tile = TilePixels(tx, ty);
      mChanged[t].Add({std::max(pixels.x0, tile.x0), std::max(pixels.y0, tile.y0), std::min(pixels.x1, tile.x1),
                       std::min(pixels.y1, tile.y1)});
    }
  }
}

// Keeps rects[0..n) disjoint and n at most kMax. The argument is a copy because it grows as it
// absorbs others.
void TileGrid::TileParts::Add(raster::PixelRect r) {
  if (r.Empty()) return;
  auto touches = [](const raster::PixelRect& a, const raster::PixelRect& b) {
    // The comparisons include equality, so rectangles that only share an edge or corner join as
    // well: [0, 10) and [10, 20) become [0, 20).
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
  };
  auto unite = [](const raster::PixelRect& a, const raster::PixelRect& b) {
    return raster::PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  };
  auto area = [](const raster::PixelRect& a) { return static_cast<long>(a.x1 - a.x0) * (a.y1 - a.y0); };
  // Rectangles that touch become one; the union may touch others in turn.
  for (bool merged = true; merged;) {
    merged = false;
    for (int k = 0; k < n; ++k) {
      if (touches(rects[k], r)) {
        r = unite(rects[k], r);
        // The last rectangle fills the gap, as order does not matter. Each merge lowers n, so the
        // outer loop ends.
        rects[k] = rects[--n];
        merged = true;
        break;
      }
    }
  }
  if (n == kMax) {
    // Full: fold in the pair (the new one included) whose union wastes the fewest pixels.
    int best = 0;
    long bestCost = LONG_MAX;
    for (int k = 0; k < n; ++k) {
      // Counts the union's pixels that lie in neither rectangle; the two are disjoint by now. Two
      // 10 x 10 squares with a gap of 10 between them in one row cost 300 - 100 - 100 = 100.
      const long cost = area(unite(rects[k], r)) - area(rects[k]) - area(r);
      if (cost < bestCost) {
        bestCost = cost;
        best = k;
      }
    }
    const raster::PixelRect folded = unite(rects[best], r);
    rects[best] = rects[--n];
    // The folded rectangle may touch others, so it goes through the merging again. One slot is
    // free now, so this call cannot find the list full and recurses no deeper.
    Add(folded);
    return;
  }
  rects[n++] = r;
}

void TileGrid::GatherEntries(const DrawingList& list) {
  bool any = false;
  for (size_t t = 0; t < mTiles.size(); ++t) {
    // Tiles without changed parts keep their old entries, which PaintChanged() does not read.
    if (mChanged[t].n == 0) continue;
    mTiles[t].entries.clear();
    mTiles[t].fullCover = UINT32_MAX;
    any = true;
  }
  if (!any) return;
  const uint32_t n = static_cast<uint32_t>(list.entries.size());
  for (uint32_t k = 0; k < n; ++k) {
    const Entry& e = list.entries[k];
    const uint32_t one = e.Tile();
    if (one != kManyTiles) {
      // No cover test is needed here: a rectangle that OnlyTile() places in one tile stops short
      // of its right and bottom edges.
      if (mChanged[one].n > 0) mTiles[one].entries.push_back(k);
      continue;
    }
    const TileRange range = Tiles(Pixels(e.rect));
    for (int ty = range.y0; ty < range.y1; ++ty) {
      for (int tx = range.x0; tx < range.x1; ++tx) {
        const size_t t = Index(tx, ty);
        if (mChanged[t].n == 0) continue;
        Tile& tile = mTiles[t];
        // Whatever lies under the last opaque entry covering the whole tile is never seen.
        if (e.Opaque() && CoversTile(e.rect, tx, ty)) tile.fullCover = static_cast<uint32_t>(tile.entries.size());
        // Entries go in by list index and in list order, which is the painting order. fullCover
        // was taken before this push, so it is the position of the covering entry itself: 2 if two
        // entries were there already.
        tile.entries.push_back(k);
      }
    }
  }
}

// Must get the list that GatherEntries() saw, as tiles hold indices into it. A tile's entries are
// replayed once for each part; parts are disjoint, so no pixel is counted twice.
TileGrid::PaintCount TileGrid::PaintChanged(const DrawingList& list, raster::PixelBuffer& buffer,
                                            raster::ImageScratch& scratch) const {
  PaintCount count;
  for (size_t t = 0; t < mTiles.size(); ++t) {
    const TileParts& parts = mChanged[t];
    for (int k = 0; k < parts.n; ++k) {
      const raster::PixelRect& part = parts.rects[k];
      PaintTile(list, mTiles[t], part, buffer, scratch);
      count.pixels += static_cast<int64_t>(part.x1 - part.x0) * (part.y1 - part.y0);
    }
    if (parts.n > 0) ++count.tiles;
  }
  return count;
}

void TileGrid::PaintTile(const DrawingList& list, const Tile& tile, const raster::PixelRect& clip,
                         raster::PixelBuffer& buffer, raster::ImageScratch& scratch) const {
  // With a full cover, the opaque entry painted first replaces the old pixels; without one they
  // would show through, so they are cleared.
  if (tile.fullCover == UINT32_MAX) raster::Clear(buffer, clip);
  const float cx0 = static_cast<float>(clip.x0), cy0 = static_cast<float>(clip.y0);
  const float cx1 = static_cast<float>(clip.x1), cy1 = static_cast<float>(clip.y1);
  const size_t n = tile.entries.size();
  for (size_t k = tile.fullCover == UINT32_MAX ? 0 : tile.fullCover; k < n; ++k) {
    const Entry& e = list.entries[tile.entries[k]];
    // Every entry's rectangle bounds what it touches.
    if (!(e.rect.x1 > cx0 && e.rect.x0 < cx1 && e.rect.y1 > cy0 && e.rect.y0 < cy1)) continue;
    switch (e.kind) {
      case Kind::Rect: {
        float colour[4];
        raster::PremultipliedColour(e.colour, colour);
        raster::FillRectSolid(buffer, clip, e.rect, colour);
        break;
      }
      case Kind::Run: {
        float colour[4];
        raster::PremultipliedColour(e.colour, colour);
        const raster::DeviceRect* segments = list.Segments(e);
        const uint32_t count = list.SegmentCount(e);
        for (uint32_t s = 0; s < count; ++s) {
          const raster::DeviceRect& r = segments[s];
          // The entry's rectangle bounds the whole run, so single segments may still miss the
          // part; this skips those above or below it.
          if (r.y1 > cy0 && r.y0 < cy1) raster::FillRectSolid(buffer, clip, r, colour);
        }
        break;
      }
      case Kind::RectPaint: raster::FillRect(buffer, clip, e.rect, list.commands[e.ref].paint); break;
      case Kind::Quad: {
        const Command& c = list.commands[e.ref];
        raster::FillQuad(buffer, clip, c.qx, c.qy, c.paint);
        break;
      }
      case Kind::Path: {
        const Command& c = list.commands[e.ref];
        raster::FillRects(buffer, clip, list.pathRects.data() + c.firstRect, c.nRects, c.evenOdd, c.paint);
        break;
      }
      case Kind::Image: {
        const Command& c = list.commands[e.ref];
        if (c.aligned) {
          raster::BlitImage(buffer, clip, *c.image, c.ax, c.ay);
        } else {
          raster::DrawImage(buffer, clip, *c.image, c.dest, scratch);
        }
        break;
      }
    }
  }
}

// Tiles are visited left to right, top to bottom, so a part can widen the region added last or
// lengthen one from above. Two whole tiles side by side, 0..128 and 128..256, give one region 256
// wide.
void TileGrid::CollectRegions(std::vector<IPixelRegion>& regions) const {
  regions.clear();
  for (int ty = 0; ty < mTilesY; ++ty) {
    for (int tx = 0; tx < mTilesX; ++tx) {
      const TileParts& parts = mChanged[Index(tx, ty)];
      for (int k = 0; k < parts.n; ++k) {
        const raster::PixelRect& part = parts.rects[k];
        const IPixelRegion region{part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0};
        if (!regions.empty()) {
          IPixelRegion& left = regions.back();
          if (left.y == region.y && left.h == region.h && left.x + left.w == region.x) {
            left.w += region.w;
            continue;
          }
        }
        bool merged = false;
        for (IPixelRegion& above : regions) {
          // Column and width must match exactly and the edges meet, so the merged rectangle holds
          // changed pixels and nothing else.
          if (above.x == region.x && above.w == region.w && above.y + above.h == region.y) {
            above.h += region.h;
            merged = true;
            break;
          }
        }
        if (!merged) regions.push_back(region);
      }
    }
  }
}

}  // namespace kelvane::drawing
