#include "platform/graphics/IGraphicsRaster.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace kelvane {

namespace {

constexpr float kInvalidationGrowth = 0.75f;

uint32_t PackClampedColor(const IColor& c) {
  auto ch = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return ch(c.A) << 24 | ch(c.R) << 16 | ch(c.G) << 8 | ch(c.B);
}

// Inline for the usual in-range colour: it is packed for every recorded fill.
inline uint32_t PackColor(const IColor& c) {
  const uint32_t a = static_cast<uint32_t>(c.A), r = static_cast<uint32_t>(c.R);
  const uint32_t g = static_cast<uint32_t>(c.G), b = static_cast<uint32_t>(c.B);
  if ((a | r | g | b) <= 255u) return a << 24 | r << 16 | g << 8 | b;
  return PackClampedColor(c);
}

bool Finite(const raster::DeviceRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

raster::DeviceRect ToDevice(const IRECT& r, float s) {
  return {std::min(r.L, r.R) * s, std::min(r.T, r.B) * s, std::max(r.L, r.R) * s, std::max(r.T, r.B) * s};
}

// Snaps a coordinate that is a whole device pixel up to float noise.
bool WholePixel(float v, int& out) {
  const float r = std::round(v);
  if (std::fabs(v - r) > 1e-3f || std::fabs(r) > 1e7f) return false;
  out = static_cast<int>(r);
  return true;
}

}  // namespace

IGraphicsRaster::IGraphicsRaster(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : IGraphics(delegate, width, height, fps, scale) {}

IGraphicsRaster::~IGraphicsRaster() = default;

void IGraphicsRaster::Resize() {
  const float s = DeviceScale();
  const int w = std::max(0, static_cast<int>(std::ceil(static_cast<float>(Width()) * s - 1e-3f)));
  const int h = std::max(0, static_cast<int>(std::ceil(static_cast<float>(Height()) * s - 1e-3f)));
  mBuffer.Resize(w, h);
  mBufferScale = s;
  mFrameWidth = static_cast<float>(w);
  mFrameHeight = static_cast<float>(h);
  mTilesX = (w + kTileSize - 1) / kTileSize;
  mTilesY = (h + kTileSize - 1) / kTileSize;
  mTiles.clear();
  mTiles.resize(static_cast<size_t>(mTilesX) * mTilesY);
  mMarked.assign(mTiles.size(), 0);
  mChanged.assign(mTiles.size(), TileParts{});
  mFullRepaint = true;
}

void IGraphicsRaster::Invalidate(const IRECT& logical) {
  const raster::DeviceRect d = ToDevice(logical, mBufferScale);
  if (!(d.x1 > d.x0 && d.y1 > d.y0) || mTilesX == 0 || mTilesY == 0) return;
  const float tile = static_cast<float>(kTileSize);
  const int tx0 = std::clamp(static_cast<int>(std::floor(std::max(d.x0, 0.0f) / tile)), 0, mTilesX - 1);
  const int ty0 = std::clamp(static_cast<int>(std::floor(std::max(d.y0, 0.0f) / tile)), 0, mTilesY - 1);
  if (d.x1 <= 0.0f || d.y1 <= 0.0f) return;
  const int tx1 = std::clamp(static_cast<int>(std::ceil(std::min(d.x1, 1e7f) / tile)), 0, mTilesX);
  const int ty1 = std::clamp(static_cast<int>(std::ceil(std::min(d.y1, 1e7f) / tile)), 0, mTilesY);
  for (int ty = ty0; ty < ty1; ++ty) {
    for (int tx = tx0; tx < tx1; ++tx) mMarked[static_cast<size_t>(ty) * mTilesX + tx] = 1;
  }
}

bool IGraphicsRaster::MeetsInvalidated(const IRECT& logical) const {
  const raster::DeviceRect d = ToDevice(logical, mBufferScale);
  if (!(d.x1 > d.x0 && d.y1 > d.y0) || d.x1 <= 0.0f || d.y1 <= 0.0f) return false;
  const float tile = static_cast<float>(kTileSize);
  const int tx0 = std::clamp(static_cast<int>(std::floor(std::max(d.x0, 0.0f) / tile)), 0, mTilesX);
  const int ty0 = std::clamp(static_cast<int>(std::floor(std::max(d.y0, 0.0f) / tile)), 0, mTilesY);
  const int tx1 = std::clamp(static_cast<int>(std::ceil(std::min(d.x1, 1e7f) / tile)), 0, mTilesX);
  const int ty1 = std::clamp(static_cast<int>(std::ceil(std::min(d.y1, 1e7f) / tile)), 0, mTilesY);
  for (int ty = ty0; ty < ty1; ++ty) {
    for (int tx = tx0; tx < tx1; ++tx) {
      if (mMarked[static_cast<size_t>(ty) * mTilesX + tx]) return true;
    }
  }
  return false;
}

void IGraphicsRaster::OnTick() {
  const float readScale = ReadScreenScale();
  if (readScale > 0.0f && readScale != GetScreenScale()) SetScreenScale(readScale);
  if (DeviceScale() != mBufferScale) Resize();

  mStats = {};
  std::fill(mMarked.begin(), mMarked.end(), 0);
  std::fill(mChanged.begin(), mChanged.end(), TileParts{});

  // Which controls must be redrawn; a control that moved also invalidates where it was.
  const int n = NControls();
  mLastBounds.resize(static_cast<size_t>(n), IRECT(0, 0, -1, -1));
  mDirty.assign(static_cast<size_t>(n), 0);
  const bool everything = mFullRepaint || !mIncremental;
  for (int i = 0; i < n; ++i) {
    IControl* control = GetControl(i);
    const bool dirty = control->IsDirty();
    const IRECT bounds = control->GetRECT();
    if (dirty) mDirty[i] = 1;
    if (dirty || !(bounds == mLastBounds[i])) {
      Invalidate(bounds.GetPadded(kInvalidationGrowth));
      if (!(bounds == mLastBounds[i])) Invalidate(mLastBounds[i].GetPadded(kInvalidationGrowth));
    }
    mLastBounds[i] = bounds;
  }
  if (everything) std::fill(mMarked.begin(), mMarked.end(), 1);
  mFullRepaint = false;
  for (uint8_t m : mMarked) mStats.tilesInvalidated += m;
  if (mStats.tilesInvalidated == 0) {
    for (int i = 0; i < n; ++i) {
      if (mDirty[i]) GetControl(i)->ClearDirty();
    }
    return;
  }

  // Record the controls meeting the invalidated area, in list order. The area is whole tiles,
  // and a control's drawing reaches up to the growth beyond its bounds.
  Frame& frame = mFrames[mCurrentFrame];
  frame.Clear();
  mPath.clear();
  mFoldInto = UINT32_MAX;
  mRecording = true;
  for (int i = 0; i < n; ++i) {
    IControl* control = GetControl(i);
    if (!everything && !MeetsInvalidated(control->GetRECT().GetPadded(kInvalidationGrowth))) continue;
    control->Draw(*this);
    ++mStats.controlsDrawn;
  }
  mRecording = false;
  mPath.clear();
  for (int i = 0; i < n; ++i) {
    if (mDirty[i]) GetControl(i)->ClearDirty();
  }
  GroupByTile(frame);

  // Rasterise the parts of tiles whose commands differ from the previous frame's.
  const Frame& previous = mFrames[1 - mCurrentFrame];
  for (int ty = 0; ty < mTilesY; ++ty) {
    for (int tx = 0; tx < mTilesX; ++tx) {
      const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
      if (!mMarked[t]) continue;
      Tile& tile = mTiles[t];
      const TileParts parts = ChangedParts(tx, ty, frame, previous);
      for (int k = 0; k < parts.n; ++k) {
        const raster::PixelRect& part = parts.rects[k];
        PaintTile(tx, ty, part);
        mStats.pixelsPainted += static_cast<int64_t>(part.x1 - part.x0) * (part.y1 - part.y0);
      }
      if (parts.n > 0) {
        mChanged[t] = parts;
        ++mStats.tilesPainted;
      }
      tile.lastFrame = mFrameNumber;
    }
  }
  mCurrentFrame = 1 - mCurrentFrame;
  ++mFrameNumber;

  CollectRegions();
  mStats.regions = static_cast<int>(mRegions.size());
  if (!mRegions.empty()) PresentRegions(mRegions.data(), static_cast<int>(mRegions.size()));
}

void IGraphicsRaster::GroupByTile(Frame& frame) {
  // A counting sort by tile keeps each tile's entries in drawing order.
  const size_t nTiles = mTiles.size();
  frame.tileStart.assign(nTiles + 1, 0);
  frame.fullCover.assign(nTiles, UINT32_MAX);
  for (const TileEntry& e : frame.recorded) ++frame.tileStart[(e.tileAndOpaque >> 1) + 1];
  for (size_t t = 0; t < nTiles; ++t) frame.tileStart[t + 1] += frame.tileStart[t];
  mCursor.assign(frame.tileStart.begin(), frame.tileStart.end() - 1);
  frame.byTile.resize(frame.recorded.size());
  for (const TileEntry& e : frame.recorded) {
    const uint32_t t = e.tileAndOpaque >> 1;
    const uint32_t at = mCursor[t]++;
    frame.byTile[at] = e;
    if (e.tileAndOpaque & 1u) frame.fullCover[t] = at - frame.tileStart[t];
  }
}

void IGraphicsRaster::CollectRegions() {
  // The changed part of each tile; parts that continue each other across tiles are merged.
  mRegions.clear();
  for (int ty = 0; ty < mTilesY; ++ty) {
    for (int tx = 0; tx < mTilesX; ++tx) {
      const TileParts& parts = mChanged[static_cast<size_t>(ty) * mTilesX + tx];
      for (int k = 0; k < parts.n; ++k) {
      const raster::PixelRect& part = parts.rects[k];
      IPixelRegion region{part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0};
      bool merged = false;
      if (!mRegions.empty()) {
        IPixelRegion& left = mRegions.back();
        if (left.y == region.y && left.h == region.h && left.x + left.w == region.x) {
          left.w += region.w;
          merged = true;
        }
      }
      if (!merged) {
        for (IPixelRegion& above : mRegions) {
          if (above.x == region.x && above.w == region.w && above.y + above.h == region.y) {
            above.h += region.h;
            merged = true;
            break;
          }
        }
      }
      if (!merged) mRegions.push_back(region);
      }
    }
  }
}

uint32_t IGraphicsRaster::AddCommand(Command&& command) {
  Frame& frame = mFrames[mCurrentFrame];
  frame.commands.push_back(std::move(command));
  return static_cast<uint32_t>(frame.commands.size() - 1);
}

void IGraphicsRaster::Bin(Kind kind, uint32_t colour, const raster::DeviceRect& rect, bool clipToTile, uint32_t ref,
                          bool opaque) {
  // NaN fails these comparisons; infinities are clamped below.
  if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
  const float tile = static_cast<float>(kTileSize);
  const float w = static_cast<float>(mBuffer.width), h = static_cast<float>(mBuffer.height);
  if (rect.x1 <= 0.0f || rect.y1 <= 0.0f || rect.x0 >= w || rect.y0 >= h) return;
  // Non-negative and inside the buffer here, so truncation is floor.
  auto ceilPositive = [](float v) {
    const int i = static_cast<int>(v);
    return static_cast<float>(i) < v ? i + 1 : i;
  };
  const int tx0 = static_cast<int>(std::max(rect.x0, 0.0f)) >> kTileShift;
  const int ty0 = static_cast<int>(std::max(rect.y0, 0.0f)) >> kTileShift;
  const int tx1 = std::min(mTilesX, (ceilPositive(std::min(rect.x1, w)) + kTileSize - 1) >> kTileShift);
  const int ty1 = std::min(mTilesY, (ceilPositive(std::min(rect.y1, h)) + kTileSize - 1) >> kTileShift);
  if (tx1 == tx0 + 1 && ty1 == ty0 + 1) {
    const size_t t = static_cast<size_t>(ty0) * mTilesX + tx0;
    if (mMarked[t]) {
      mFrames[mCurrentFrame].recorded.push_back(
          {kind, colour, rect, ref, static_cast<uint32_t>(t) << 1 | (opaque && CoversTile(rect, tx0, ty0))});
    }
    return;
  }
  for (int ty = ty0; ty < ty1; ++ty) {
    for (int tx = tx0; tx < tx1; ++tx) {
      const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
      if (!mMarked[t]) continue;
      TileEntry entry{kind, colour, rect, ref, static_cast<uint32_t>(t) << 1};
      if (clipToTile) {
        const float x0 = static_cast<float>(tx * kTileSize), y0 = static_cast<float>(ty * kTileSize);
        entry.rect = {std::max(rect.x0, x0), std::max(rect.y0, y0), std::min(rect.x1, x0 + tile),
                      std::min(rect.y1, y0 + tile)};
        if (!(entry.rect.x1 > entry.rect.x0 && entry.rect.y1 > entry.rect.y0)) continue;
      }
      if (opaque && CoversTile(entry.rect, tx, ty)) entry.tileAndOpaque |= 1u;
      mFrames[mCurrentFrame].recorded.push_back(entry);
    }
  }
}

void IGraphicsRaster::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  if (!mRecording) return;
  mFoldInto = UINT32_MAX;
  ++mStats.commands;
  if (color.A <= 0) return;
  const raster::DeviceRect r = ToDevice(bounds, mBufferScale);
  // Most fills are small and inside one tile: straight to the record. Anything else, or a
  // rectangle ending exactly on a tile boundary, takes the general path, which gives the same entry.
  if (r.x0 >= 0.0f && r.y0 >= 0.0f && r.x1 <= mFrameWidth && r.y1 <= mFrameHeight && r.x1 > r.x0 && r.y1 > r.y0) {
    const int tx = static_cast<int>(r.x0) >> kTileShift, ty = static_cast<int>(r.y0) >> kTileShift;
    if ((static_cast<int>(r.x1) >> kTileShift) == tx && (static_cast<int>(r.y1) >> kTileShift) == ty) {
      const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
      if (mMarked[t]) {
        const bool cover = color.A >= 255 && CoversTile(r, tx, ty);
        mFrames[mCurrentFrame].recorded.push_back({Kind::Rect, PackColor(color), r, 0, static_cast<uint32_t>(t) << 1 | cover});
      }
      return;
    }
  }
  Bin(Kind::Rect, PackColor(color), r, true, 0, color.A >= 255);
}

void IGraphicsRaster::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                               float thickness) {
  (void)blend;
  if (!mRecording) return;
  mFoldInto = UINT32_MAX;
  ++mStats.commands;
  if (color.A <= 0) return;
  const float s = mBufferScale;
  const float ax = x1 * s, ay = y1 * s, bx = x2 * s, by = y2 * s, width = thickness * s;
  if (!(width > 0.0f) || !std::isfinite(width) || !std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) ||
      !std::isfinite(by)) {
    return;
  }
  const float half = width * 0.5f;
  // Butt ends: the stroke is the segment's rectangle, exact for axis-aligned lines.
  if (ay == by) {
    if (ax == bx) return;
    Bin(Kind::Rect, PackColor(color), {std::min(ax, bx), ay - half, std::max(ax, bx), ay + half}, true, 0,
        color.A >= 255);
    return;
  }
  if (ax == bx) {
    Bin(Kind::Rect, PackColor(color), {ax - half, std::min(ay, by), ax + half, std::max(ay, by)}, true, 0,
        color.A >= 255);
    return;
  }
  const float dx = bx - ax, dy = by - ay;
  const float len = std::sqrt(dx * dx + dy * dy);
  const float nx = -dy / len * half, ny = dx / len * half;
  Command command;
  command.paint = raster::Paint::FromColor(color);
  const float qx[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
  const float qy[4] = {ay + ny, by + ny, by - ny, ay - ny};
  std::memcpy(command.qx, qx, sizeof(qx));
  std::memcpy(command.qy, qy, sizeof(qy));
  raster::DeviceRect box{*std::min_element(qx, qx + 4), *std::min_element(qy, qy + 4), *std::max_element(qx, qx + 4),
                         *std::max_element(qy, qy + 4)};
  const uint32_t ref = AddCommand(std::move(command));
  Bin(Kind::Quad, PackColor(color), box, false, ref, false);
}

void IGraphicsRaster::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  if (!mRecording) return;
  ++mStats.commands;
  const uint32_t foldInto = mFoldInto;
  mFoldInto = UINT32_MAX;
  if (!bitmap.GetAPIBitmap()) return;
  const std::shared_ptr<const RasterImage>& source = bitmap.GetAPIBitmap()->image;
  if (!source || source->width <= 0 || source->height <= 0) return;
  const raster::DeviceRect dest = ToDevice(bounds, mBufferScale);
  if (!Finite(dest) || !(dest.x1 > dest.x0 && dest.y1 > dest.y0)) return;
  Command command;
  command.dest = dest;
  int x0, y0, x1, y1;
  if (WholePixel(dest.x0, x0) && WholePixel(dest.y0, y0) && WholePixel(dest.x1, x1) && WholePixel(dest.y1, y1) &&
      x1 > x0 && y1 > y0) {
    // On whole pixels the resampled image is made once and copied from then on.
    command.aligned = true;
    command.ax = x0;
    command.ay = y0;
    command.image = Fitted(source, x1 - x0, y1 - y0);
    command.dest = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  } else {
    command.image = source;
  }
  Frame& frame = mFrames[mCurrentFrame];
  if (command.aligned && foldInto != UINT32_MAX) {
    Command& under = frame.commands[foldInto];
    if (under.ax == command.ax && under.ay == command.ay && under.image->width == command.image->width &&
        under.image->height == command.image->height) {
      // Drawing the pair is the same as drawing their composite, which is made once.
      under.image = Composited(under.image, command.image);
      under.imageId = under.image->id;
      mFoldInto = foldInto;
      return;
    }
  }
  command.imageId = command.image->id;
  const raster::DeviceRect box = command.dest;
  const bool opaque = command.aligned && command.image->opaque;
  const uint32_t ref = AddCommand(std::move(command));
  Bin(Kind::Image, 0, box, false, ref, opaque);
  if (opaque) mFoldInto = ref;
}

void IGraphicsRaster::PathClear() { mPath.clear(); }

void IGraphicsRaster::PathRect(const IRECT& bounds) { mPath.push_back(bounds); }

void IGraphicsRaster::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
  (void)blend;
  if (mRecording) {
    ++mStats.commands;
    mFoldInto = UINT32_MAX;
  }
  if (mRecording && !mPath.empty()) {
    const raster::Paint paint = raster::Paint::FromPattern(pattern, mBufferScale);
    const bool evenOdd = options.mFillRule == EFillRule::EvenOdd;
    if (mPath.size() == 1) {
      const raster::DeviceRect rect = ToDevice(mPath[0], mBufferScale);
      if (!paint.gradient) {
        const IColor color = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : IColor(0, 0, 0, 0);
        if (color.A > 0) Bin(Kind::Rect, PackColor(color), rect, true, 0, color.A >= 255);
      } else {
        Command command;
        command.paint = paint;
        const uint32_t ref = AddCommand(std::move(command));
        Bin(Kind::RectPaint, 0, rect, true, ref, paint.opaque);
      }
    } else {
      Frame& frame = mFrames[mCurrentFrame];
      Command command;
      command.paint = paint;
      command.evenOdd = evenOdd;
      command.firstRect = static_cast<int>(frame.pathRects.size());
      raster::DeviceRect box{1e30f, 1e30f, -1e30f, -1e30f};
      for (const IRECT& r : mPath) {
        const raster::DeviceRect d = ToDevice(r, mBufferScale);
        if (!Finite(d) || !(d.x1 > d.x0 && d.y1 > d.y0)) continue;
        frame.pathRects.push_back(d);
        box = {std::min(box.x0, d.x0), std::min(box.y0, d.y0), std::max(box.x1, d.x1), std::max(box.y1, d.y1)};
      }
      command.nRects = static_cast<int>(frame.pathRects.size()) - command.firstRect;
      if (command.nRects > 0) {
        const uint32_t ref = AddCommand(std::move(command));
        Bin(Kind::Path, 0, box, false, ref, false);
      }
    }
  }
  if (!options.mPreserve) mPath.clear();
}

std::shared_ptr<const RasterImage> IGraphicsRaster::Fitted(const std::shared_ptr<const RasterImage>& source, int w,
                                                           int h) {
  ++mFittedClock;
  for (FittedImage& f : mFittedImages) {
    if (f.sourceId == source->id && f.w == w && f.h == h) {
      f.lastUse = mFittedClock;
      return f.image;
    }
  }
  constexpr size_t kKeep = 8;
  if (mFittedImages.size() >= kKeep) {
    auto oldest = std::min_element(mFittedImages.begin(), mFittedImages.end(),
                                   [](const FittedImage& a, const FittedImage& b) { return a.lastUse < b.lastUse; });
    mFittedImages.erase(oldest);
  }
  mFittedImages.push_back({source->id, w, h, bitmap_cache::Resampled(source, w, h), mFittedClock});
  return mFittedImages.back().image;
}

std::shared_ptr<const RasterImage> IGraphicsRaster::Composited(const std::shared_ptr<const RasterImage>& base,
                                                               const std::shared_ptr<const RasterImage>& over) {
  ++mFittedClock;
  for (CompositeImage& c : mComposites) {
    if (c.baseId == base->id && c.overId == over->id) {
      c.lastUse = mFittedClock;
      return c.image;
    }
  }
  constexpr size_t kKeep = 4;
  if (mComposites.size() >= kKeep) {
    auto oldest = std::min_element(mComposites.begin(), mComposites.end(),
                                   [](const CompositeImage& a, const CompositeImage& b) { return a.lastUse < b.lastUse; });
    mComposites.erase(oldest);
  }
  mComposites.push_back({base->id, over->id, bitmap_cache::Composite(base, over), mFittedClock});
  return mComposites.back().image;
}

bool IGraphicsRaster::SameEntry(const TileEntry& a, const Frame& fa, const TileEntry& b, const Frame& fb) const {
  static_assert(offsetof(TileEntry, ref) == 6 * sizeof(uint32_t), "kind, colour and rectangle compare as bytes");
  if (std::memcmp(&a, &b, offsetof(TileEntry, ref)) != 0) return false;
  if (a.kind == Kind::Rect) return true;
  const Command& ca = fa.commands[a.ref];
  const Command& cb = fb.commands[b.ref];
  if (ca.comparedWith == b.ref) return ca.comparedSame;
  ca.comparedWith = b.ref;
  ca.comparedSame = SameCommand(a.kind, ca, fa, cb, fb);
  return ca.comparedSame;
}

bool IGraphicsRaster::SameCommand(Kind kind, const Command& ca, const Frame& fa, const Command& cb,
                                  const Frame& fb) const {
  switch (kind) {
    case Kind::RectPaint:
      return ca.paint == cb.paint;
    case Kind::Quad:
      return std::memcmp(ca.qx, cb.qx, sizeof(ca.qx)) == 0 && std::memcmp(ca.qy, cb.qy, sizeof(ca.qy)) == 0 &&
             ca.paint == cb.paint;
    case Kind::Path:
      if (!(ca.paint == cb.paint) || ca.evenOdd != cb.evenOdd || ca.nRects != cb.nRects) return false;
      for (int k = 0; k < ca.nRects; ++k) {
        if (!(fa.pathRects[ca.firstRect + k] == fb.pathRects[cb.firstRect + k])) return false;
      }
      return true;
    case Kind::Image:
      return ca.imageId == cb.imageId && ca.aligned == cb.aligned && ca.ax == cb.ax && ca.ay == cb.ay &&
             ca.dest == cb.dest;
    default:
      return false;
  }
}

void IGraphicsRaster::TileParts::Add(raster::PixelRect r) {
  if (r.Empty()) return;
  auto touches = [](const raster::PixelRect& a, const raster::PixelRect& b) {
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
      const long cost = area(unite(rects[k], r)) - area(rects[k]) - area(r);
      if (cost < bestCost) {
        bestCost = cost;
        best = k;
      }
    }
    const raster::PixelRect folded = unite(rects[best], r);
    rects[best] = rects[--n];
    Add(folded);
    return;
  }
  rects[n++] = r;
}

IGraphicsRaster::TileParts IGraphicsRaster::ChangedParts(int tx, int ty, const Frame& frame,
                                                         const Frame& previous) const {
  const raster::PixelRect whole{tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, mBuffer.width),
                                std::min((ty + 1) * kTileSize, mBuffer.height)};
  TileParts parts;
  const Tile& tile = mTiles[static_cast<size_t>(ty) * mTilesX + tx];
  if (!mIncremental || tile.lastFrame != mFrameNumber - 1) {
    parts.Add(whole);
    return parts;
  }
  const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
  const TileEntry* now = frame.byTile.data() + frame.tileStart[t];
  const size_t nowSize = frame.tileStart[t + 1] - frame.tileStart[t];
  const TileEntry* before = previous.byTile.data() + previous.tileStart[t];
  const size_t beforeSize = previous.tileStart[t + 1] - previous.tileStart[t];
  const size_t common = std::min(nowSize, beforeSize);
  size_t head = 0;
  while (head < common && Same(now[head], frame, before[head], previous)) ++head;
  if (head == nowSize && head == beforeSize) return parts;
  size_t tail = 0;
  while (tail < common - head &&
         Same(now[nowSize - 1 - tail], frame, before[beforeSize - 1 - tail], previous)) {
    ++tail;
  }
  const size_t nowEnd = nowSize - tail, beforeEnd = beforeSize - tail;
  // A pixel that no differing command touches is covered by the same commands as before, so
  // only the pixels under the differing ones (old and new) can change.
  auto growBox = [&](float a0, float b0, float a1, float b1) {
    if (!(a1 > a0 && b1 > b0)) return;
    raster::PixelRect r;
    r.x0 = std::max(whole.x0, static_cast<int>(std::floor(std::max(a0, static_cast<float>(whole.x0)))));
    r.y0 = std::max(whole.y0, static_cast<int>(std::floor(std::max(b0, static_cast<float>(whole.y0)))));
    r.x1 = std::min(whole.x1, static_cast<int>(std::ceil(std::min(a1, static_cast<float>(whole.x1)))));
    r.y1 = std::min(whole.y1, static_cast<int>(std::ceil(std::min(b1, static_cast<float>(whole.y1)))));
    parts.Add(r);
  };
  auto grow = [&](const TileEntry& e) { growBox(e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1); };
  // The same rectangle fill with one edge moved changes only the pixels along that edge.
  auto edgeMoved = [&](const TileEntry& a, const TileEntry& b) {
    if (a.kind != b.kind || a.colour != b.colour) return false;
    if (a.kind == Kind::RectPaint) {
      if (!(frame.commands[a.ref].paint == previous.commands[b.ref].paint)) return false;
    } else if (a.kind != Kind::Rect) {
      return false;
    }
    const raster::DeviceRect& p = a.rect;
    const raster::DeviceRect& q = b.rect;
    if (p.x0 == q.x0 && p.x1 == q.x1) {
      if (p.y0 != q.y0) growBox(p.x0, std::min(p.y0, q.y0), p.x1, std::max(p.y0, q.y0));
      if (p.y1 != q.y1) growBox(p.x0, std::min(p.y1, q.y1), p.x1, std::max(p.y1, q.y1));
      return true;
    }
    if (p.y0 == q.y0 && p.y1 == q.y1) {
      if (p.x0 != q.x0) growBox(std::min(p.x0, q.x0), p.y0, std::max(p.x0, q.x0), p.y1);
      if (p.x1 != q.x1) growBox(std::min(p.x1, q.x1), p.y0, std::max(p.x1, q.x1), p.y1);
      return true;
    }
    return false;
  };
  // Differing runs of equal length are taken pairwise, so a fill whose edge moved costs only that edge.
  auto differ = [&](size_t i0, size_t i1, size_t j0, size_t j1) {
    if (i1 - i0 == j1 - j0) {
      for (size_t k = 0; k < i1 - i0; ++k) {
        if (!edgeMoved(now[i0 + k], before[j0 + k])) {
          grow(now[i0 + k]);
          grow(before[j0 + k]);
        }
      }
    } else {
      for (size_t k = i0; k < i1; ++k) grow(now[k]);
      for (size_t k = j0; k < j1; ++k) grow(before[k]);
    }
  };
  // Between the common head and tail, walk both lists and resynchronise after each difference on
  // the nearest pair of equal entries. Matched entries keep their order, so a pixel that none of
  // the skipped entries touches sees the same commands in the same order as before.
  constexpr size_t kWindow = 24;
  size_t i = head, j = head;
  while (i < nowEnd || j < beforeEnd) {
    if (i < nowEnd && j < beforeEnd && Same(now[i], frame, before[j], previous)) {
      ++i;
      ++j;
      continue;
    }
    bool found = false;
    size_t skipNow = 0, skipBefore = 0;
    // Only pairs inside both lists: a < nowEnd - i and b = d - a < beforeEnd - j.
    const size_t leftNow = nowEnd - i, leftBefore = beforeEnd - j;
    const size_t maxD = leftNow == 0 || leftBefore == 0 ? 0 : std::min(2 * kWindow, leftNow + leftBefore - 2);
    for (size_t d = 1; d <= maxD && !found; ++d) {
      size_t aFirst = d > kWindow ? d - kWindow : 0;
      if (d >= leftBefore) aFirst = std::max(aFirst, d - leftBefore + 1);
      const size_t aLast = std::min(std::min(d, kWindow), leftNow - 1);
      for (size_t a = aFirst; a <= aLast; ++a) {
        const size_t b = d - a;
        if (Same(now[i + a], frame, before[j + b], previous)) {
          skipNow = a;
          skipBefore = b;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      differ(i, nowEnd, j, beforeEnd);
      break;
    }
    differ(i, i + skipNow, j, j + skipBefore);
    i += skipNow;
    j += skipBefore;
  }
  return parts;
}

void IGraphicsRaster::PaintTile(int tx, int ty, const raster::PixelRect& clip) {
  const Frame& frame = mFrames[mCurrentFrame];
  const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
  const uint32_t cover = frame.fullCover[t];
  // Whatever lies under the last opaque entry covering the whole tile is never seen.
  if (cover == UINT32_MAX) raster::Clear(mBuffer, clip);
  PaintRange(frame.byTile.data() + frame.tileStart[t], frame.tileStart[t + 1] - frame.tileStart[t], clip,
             cover == UINT32_MAX ? 0 : cover);
}

void IGraphicsRaster::PaintRange(const TileEntry* entries, size_t n, const raster::PixelRect& clip, size_t start) {
  const Frame& frame = mFrames[mCurrentFrame];
  const float cx0 = static_cast<float>(clip.x0), cy0 = static_cast<float>(clip.y0);
  const float cx1 = static_cast<float>(clip.x1), cy1 = static_cast<float>(clip.y1);
  for (size_t k = start; k < n; ++k) {
    const TileEntry& e = entries[k];
    // Every entry's rectangle bounds what it touches.
    if (!(e.rect.x1 > cx0 && e.rect.x0 < cx1 && e.rect.y1 > cy0 && e.rect.y0 < cy1)) continue;
    switch (e.kind) {
      case Kind::Rect: {
        float colour[4];
        raster::PremultipliedColour(e.colour, colour);
        raster::FillRectSolid(mBuffer, clip, e.rect, colour);
        break;
      }
      case Kind::RectPaint:
        raster::FillRect(mBuffer, clip, e.rect, frame.commands[e.ref].paint);
        break;
      case Kind::Quad: {
        const Command& c = frame.commands[e.ref];
        raster::FillQuad(mBuffer, clip, c.qx, c.qy, c.paint);
        break;
      }
      case Kind::Path: {
        const Command& c = frame.commands[e.ref];
        raster::FillRects(mBuffer, clip, frame.pathRects.data() + c.firstRect, c.nRects, c.evenOdd, c.paint);
        break;
      }
      case Kind::Image: {
        const Command& c = frame.commands[e.ref];
        if (c.aligned) {
          raster::BlitImage(mBuffer, clip, *c.image, c.ax, c.ay);
        } else {
          raster::DrawImage(mBuffer, clip, *c.image, c.dest, mScratch);
        }
        break;
      }
    }
  }
}

}  // namespace kelvane
