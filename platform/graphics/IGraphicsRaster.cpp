#include "platform/graphics/IGraphicsRaster.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kelvane {

namespace {

constexpr float kInvalidationGrowth = 0.75f;

[[gnu::noinline]] uint32_t PackClampedColor(const IColor& c) {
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

// Colours, rectangles and segments compared as their 16 bytes, two words at once (for floats,
// a zero of the other sign counts as different, which only costs a repaint).
template <typename T>
inline bool SameBytes(const T& a, const T& b) {
  static_assert(sizeof(T) == 16 && std::is_trivially_copyable_v<T>);
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, &a, 8);
  std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
  std::memcpy(&b0, &b, 8);
  std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Ceiling of a value known to be non-negative and well inside the int range, without a library call.
inline int CeilNonNegative(float v) {
  const int i = static_cast<int>(v);
  return static_cast<float>(i) < v ? i + 1 : i;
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
  mWhole.assign(mTiles.size(), 0);
  mChanged.assign(mTiles.size(), TileParts{});
  mLayer = {};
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
  std::fill(mWhole.begin(), mWhole.end(), 0);
  for (TileParts& parts : mChanged) parts.n = 0;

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
  mRunEntry = UINT32_MAX;
  mRunOpen = false;
  mPath.clear();
  mFoldInto = UINT32_MAX;
  mRecording = true;
  for (int i = 0; i < n; ++i) {
    IControl* control = GetControl(i);
    if (!everything && !MeetsInvalidated(control->GetRECT().GetPadded(kInvalidationGrowth))) continue;
    control->Draw(*this);
    ++mStats.controlsDrawn;
  }
  EndLayerFills();
  CloseRun();
  mRecording = false;
  mPath.clear();
  for (int i = 0; i < n; ++i) {
    if (mDirty[i]) GetControl(i)->ClearDirty();
  }
  // A tile that was not recorded in the previous frame is painted whole; in the others, only
  // the pixels under drawing that differs from the previous frame's.
  const Frame& previous = mFrames[1 - mCurrentFrame];
  for (size_t t = 0; t < mTiles.size(); ++t) {
    if (!mMarked[t]) continue;
    if (!mIncremental || mTiles[t].lastFrame != mFrameNumber - 1) {
      const int tx = static_cast<int>(t % static_cast<size_t>(mTilesX)), ty = static_cast<int>(t / static_cast<size_t>(mTilesX));
      mWhole[t] = 1;
      mChanged[t].Add({tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, mBuffer.width),
                       std::min((ty + 1) * kTileSize, mBuffer.height)});
    }
    mTiles[t].lastFrame = mFrameNumber;
  }
  DamageDifferences(frame, previous);
  GatherChangedTiles(frame);
  for (size_t t = 0; t < mTiles.size(); ++t) {
    const TileParts& parts = mChanged[t];
    for (int k = 0; k < parts.n; ++k) {
      const raster::PixelRect& part = parts.rects[k];
      PaintTile(t, part);
      mStats.pixelsPainted += static_cast<int64_t>(part.x1 - part.x0) * (part.y1 - part.y0);
    }
    if (parts.n > 0) ++mStats.tilesPainted;
  }
  mCurrentFrame = 1 - mCurrentFrame;
  ++mFrameNumber;

  CollectRegions();
  mStats.regions = static_cast<int>(mRegions.size());
  if (!mRegions.empty()) PresentRegions(mRegions.data(), static_cast<int>(mRegions.size()));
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

void IGraphicsRaster::Record(Kind kind, uint32_t colour, const raster::DeviceRect& rect, uint32_t ref, bool opaque) {
  uint32_t tile;
  if (!Place(rect, tile)) return;
  Append(kind, colour, rect, ref, opaque, tile);
}

// Most entries are small and inside one tile. A rectangle ending exactly on a tile boundary
// counts as touching the next one too, which only costs a look at it.
[[gnu::always_inline]] inline bool IGraphicsRaster::Place(const raster::DeviceRect& r, uint32_t& tile) const {
  if (!(r.x1 > r.x0 && r.y1 > r.y0 && r.x1 > 0.0f && r.y1 > 0.0f && r.x0 < mFrameWidth && r.y0 < mFrameHeight)) {
    return false;
  }
  tile = kManyTiles;
  if (r.x0 >= 0.0f && r.y0 >= 0.0f && r.x1 < mFrameWidth && r.y1 < mFrameHeight) {
    const int tx = static_cast<int>(r.x0) >> kTileShift, ty = static_cast<int>(r.y0) >> kTileShift;
    if ((static_cast<int>(r.x1) >> kTileShift) == tx && (static_cast<int>(r.y1) >> kTileShift) == ty) {
      tile = static_cast<uint32_t>(ty * mTilesX + tx);
    }
  }
  return true;
}

[[gnu::always_inline]] inline void IGraphicsRaster::Append(Kind kind, uint32_t colour, const raster::DeviceRect& rect,
                                                          uint32_t ref, bool opaque, uint32_t tile) {
  // No run is open here: whatever records an entry closes it first.
  FrameList<Entry>& entries = mFrames[mCurrentFrame].entries;
  mRunEntry = kind == Kind::Rect ? static_cast<uint32_t>(entries.size()) : UINT32_MAX;
  entries.push_back({kind, colour, rect, ref, tile << 1 | (opaque ? 1u : 0u)});
}

// A rectangle fill that does not continue the open run. Out of line, so that the common
// case in FillRect stays small.
[[gnu::noinline]] void IGraphicsRaster::RecordFill(const IColor& color, const IRECT& bounds) {
  if (!mRecording) return;
  CloseRun();
  ++mStats.commands;
  if (color.A <= 0) return;
  const raster::DeviceRect rect = ToDevice(bounds, mBufferScale);
  uint32_t tile;
  if (!Place(rect, tile)) return;
  const uint32_t colour = PackColor(color);
  if ((mLayerMode != LayerMode::Off || mFoldInto != UINT32_MAX) && LayerTakes(color, bounds, rect, colour)) return;
  mFoldInto = UINT32_MAX;
  if (ContinuesLast(colour, rect)) {
    JoinRun(rect);
    // FillRect appends the next segments in place, up to the room the list has, and closing
    // the run counts them in.
    Frame& frame = mFrames[mCurrentFrame];
    const Entry& run = frame.entries.back();
    mRunOpen = true;
    mRunColour = color;
    mRunX0 = run.rect.x0;
    mRunX1 = run.rect.x1;
    mRunCursor = frame.segments.end();
    mRunLimit = frame.segments.limit();
    return;
  }
  Append(Kind::Rect, colour, rect, 0, color.A >= 255, tile);
}

// Counts the segments FillRect appended into the run's count and bounds and the frame's lists.
void IGraphicsRaster::CloseOpenRun() {
  mRunOpen = false;
  Frame& frame = mFrames[mCurrentFrame];
  const raster::DeviceRect* first = frame.segments.end();
  const size_t added = static_cast<size_t>(mRunCursor - first);
  if (added == 0) return;
  Entry& run = frame.entries.back();
#if defined(__SSE2__)
  // Whole segments at once: lane 1 keeps the top, lane 3 the bottom (segments are never NaN).
  __m128 low = _mm_loadu_ps(&run.rect.x0), high = low;
  for (const raster::DeviceRect* r = first; r < mRunCursor; ++r) {
    const __m128 v = _mm_loadu_ps(&r->x0);
    low = _mm_min_ps(low, v);
    high = _mm_max_ps(high, v);
  }
  run.rect.y0 = _mm_cvtss_f32(_mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 1, 1)));
  run.rect.y1 = _mm_cvtss_f32(_mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 3, 3)));
#else
  float y0 = run.rect.y0, y1 = run.rect.y1;
  for (const raster::DeviceRect* r = first; r < mRunCursor; ++r) {
    y0 = std::min(y0, r->y0);
    y1 = std::max(y1, r->y1);
  }
  run.rect.y0 = y0;
  run.rect.y1 = y1;
#endif
  frame.runs[run.ref].count += static_cast<uint32_t>(added);
  frame.segments.SetEnd(mRunCursor);
  mStats.commands += static_cast<int>(added);
}

void IGraphicsRaster::RecordFill(uint32_t colour, raster::DeviceRect rect, bool opaque) {
  uint32_t tile;
  if (!Place(rect, tile)) return;
  if (ContinuesLast(colour, rect)) {
    JoinRun(rect);
  } else {
    Append(Kind::Rect, colour, rect, 0, opaque, tile);
  }
}

bool IGraphicsRaster::LayerTakes(const IColor& color, const IRECT& bounds, const raster::DeviceRect& rect,
                                 uint32_t colour) {
  Frame& frame = mFrames[mCurrentFrame];
  if (mLayerMode == LayerMode::Off) {
    // The first fill right after an opaque image drawn at the origin.
    const Command& base = frame.commands[mFoldInto];
    if (base.ax != 0 || base.ay != 0) return false;
    mLayerCommand = mFoldInto;
    if (mLayer.image && mLayer.baseId == base.imageId) {
      mLayerMode = LayerMode::Absorb;
      mLayerTaken = 0;
    } else {
      mLayerMode = LayerMode::Learn;
      mLayerSeen.clear();
    }
  }
  const Command& base = frame.commands[mLayerCommand];
  const bool inside = rect.x0 >= 0.0f && rect.y0 >= 0.0f && rect.x1 <= static_cast<float>(base.image->width) &&
                      rect.y1 <= static_cast<float>(base.image->height);
  if (mLayerMode == LayerMode::Absorb) {
    if (inside && mLayerTaken < mLayer.fills.size() && mLayer.fills[mLayerTaken].colour == colour &&
        mLayer.fills[mLayerTaken].rect == rect) {
      ++mLayerTaken;
      return true;
    }
    FinishLayerFills();
    return false;
  }
  // Learning: the fill is recorded as usual, and remembered.
  if (!inside || ContinuesLast(colour, rect)) {
    FinishLayerFills();
    return false;
  }
  mLayerSeen.push_back({color, bounds, colour, rect});
  return false;
}

void IGraphicsRaster::FinishLayerFills() {
  constexpr size_t kMinFills = 16;  // fewer are not worth an image
  const LayerMode mode = mLayerMode;
  mLayerMode = LayerMode::Off;
  Command& base = mFrames[mCurrentFrame].commands[mLayerCommand];
  if (mode == LayerMode::Absorb) {
    if (mLayerTaken < mLayer.fills.size()) {
      if (mLayerTaken < kMinFills) {
        // Too few came back: they are recorded after all, as they came, and learnt anew.
        mFoldInto = UINT32_MAX;
        for (size_t k = 0; k < mLayerTaken; ++k) {
          const LayerFill& fill = mLayer.fills[k];
          RecordFill(fill.colour, fill.rect, (fill.colour >> 24) >= 255u);
        }
        mLayer.fills.resize(mLayerTaken);
        mLayer.image.reset();
        return;
      }
      // The layer keeps the fills that came back. It only ever shrinks here, so this is rare.
      mLayer.fills.resize(mLayerTaken);
      BuildLayerImage(*base.image);
    }
    base.image = mLayer.image;
    base.imageId = mLayer.image->id;
    mFoldInto = mLayerCommand;
    mStats.layerFills += static_cast<int>(mLayerTaken);
    return;
  }
  // Learnt: the fills that came back since the last frame, if there are enough of them, and not
  // more often than twice a second whatever the drawing does.
  constexpr int64_t kMinFramesBetweenImages = 30;
  size_t same = 0;
  if (mLayer.baseId == base.imageId) {
    while (same < mLayerSeen.size() && same < mLayer.fills.size() && mLayerSeen[same].colour == mLayer.fills[same].colour &&
           mLayerSeen[same].rect == mLayer.fills[same].rect) {
      ++same;
    }
  }
  mLayer.baseId = base.imageId;
  if (same >= kMinFills && (mLayer.builtFrame == 0 || mFrameNumber - mLayer.builtFrame >= kMinFramesBetweenImages)) {
    mLayer.fills.assign(mLayerSeen.begin(), mLayerSeen.begin() + static_cast<std::ptrdiff_t>(same));
    BuildLayerImage(*base.image);
  } else {
    mLayer.fills = mLayerSeen;
    mLayer.image.reset();
  }
}

// The base with the layer's fills painted in order, as tiles would paint them over it.
void IGraphicsRaster::BuildLayerImage(const RasterImage& base) {
  auto image = std::make_shared<RasterImage>(base);
  image->id = NewRasterImageId();
  raster::PixelBuffer pixels;
  pixels.width = image->width;
  pixels.height = image->height;
  pixels.pixels = std::move(image->pixels);
  const raster::PixelRect all{0, 0, pixels.width, pixels.height};
  for (const LayerFill& fill : mLayer.fills) {
    float colour[4];
    raster::PremultipliedColour(fill.colour, colour);
    raster::FillRectSolid(pixels, all, fill.rect, colour);
  }
  image->pixels = std::move(pixels.pixels);
  mLayer.image = std::move(image);
  mLayer.builtFrame = mFrameNumber;
}

bool IGraphicsRaster::ContinuesLast(uint32_t colour, const raster::DeviceRect& rect) const {
  const FrameList<Entry>& entries = mFrames[mCurrentFrame].entries;
  if (mRunEntry == UINT32_MAX || mRunEntry + size_t{1} != entries.size()) return false;
  const Entry& last = entries.back();
  return last.colour == colour && last.rect.x0 == rect.x0 && last.rect.x1 == rect.x1;
}

// Painting the run paints its rectangles in order, exactly as entries of their own would. It
// is looked up by its bounds, and never counts as covering a tile.
[[gnu::noinline]] void IGraphicsRaster::JoinRun(const raster::DeviceRect& rect) {
  Frame& frame = mFrames[mCurrentFrame];
  Entry& last = frame.entries.back();
  if (last.kind == Kind::Rect) {
    last.kind = Kind::Run;
    last.ref = static_cast<uint32_t>(frame.runs.size());
    last.tileAndOpaque = kManyTiles << 1;
    frame.runs.push_back({static_cast<uint32_t>(frame.segments.size()), 1});
    frame.segments.push_back(last.rect);
  }
  frame.segments.push_back(rect);
  ++frame.runs[last.ref].count;
  last.rect.y0 = std::min(last.rect.y0, rect.y0);
  last.rect.y1 = std::max(last.rect.y1, rect.y1);
}

void IGraphicsRaster::GatherChangedTiles(const Frame& frame) {
  bool any = false;
  for (size_t t = 0; t < mTiles.size(); ++t) {
    if (mChanged[t].n == 0) continue;
    mTiles[t].entries.clear();
    mTiles[t].fullCover = UINT32_MAX;
    any = true;
  }
  if (!any) return;
  const uint32_t n = static_cast<uint32_t>(frame.entries.size());
  for (uint32_t k = 0; k < n; ++k) {
    const Entry& e = frame.entries[k];
    const uint32_t one = e.tileAndOpaque >> 1;
    if (one != kManyTiles) {
      if (mChanged[one].n > 0) mTiles[one].entries.push_back(k);
      continue;
    }
    int tx0, ty0, tx1, ty1;
    TileSpan(e.rect, tx0, ty0, tx1, ty1);
    for (int ty = ty0; ty < ty1; ++ty) {
      for (int tx = tx0; tx < tx1; ++tx) {
        const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
        if (mChanged[t].n == 0) continue;
        Tile& tile = mTiles[t];
        // Whatever lies under the last opaque entry covering the whole tile is never seen.
        if ((e.tileAndOpaque & 1u) && CoversTile(e.rect, tx, ty)) {
          tile.fullCover = static_cast<uint32_t>(tile.entries.size());
        }
        tile.entries.push_back(k);
      }
    }
  }
}

void IGraphicsRaster::TileSpan(const raster::DeviceRect& r, int& tx0, int& ty0, int& tx1, int& ty1) const {
  // Non-negative and inside the frame after the clamps, so truncation is floor.
  tx0 = static_cast<int>(std::max(r.x0, 0.0f)) >> kTileShift;
  ty0 = static_cast<int>(std::max(r.y0, 0.0f)) >> kTileShift;
  tx1 = std::min(mTilesX, (CeilNonNegative(std::min(r.x1, mFrameWidth)) + kTileSize - 1) >> kTileShift);
  ty1 = std::min(mTilesY, (CeilNonNegative(std::min(r.y1, mFrameHeight)) + kTileSize - 1) >> kTileShift);
}

void IGraphicsRaster::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  // The usual case, the next segment of a bar: the colour and columns of the open run (open
  // only while recording). Equal columns mean L < R, and y1 > y0 means T < B, so the rectangle
  // comes out as ToDevice gives it.
  if (mRunOpen) {
    if (SameBytes(color, mRunColour)) {
      const float s = mBufferScale;
      const float x0 = bounds.L * s, x1 = bounds.R * s;
      const float y0 = bounds.T * s, y1 = bounds.B * s;
      if (x0 == mRunX0 && x1 == mRunX1 && y1 > y0 && y1 > 0.0f && y0 < mFrameHeight && mRunCursor != mRunLimit) {
        *mRunCursor++ = {x0, y0, x1, y1};
        return;
      }
    }
  } else if (mLayerMode == LayerMode::Absorb && mLayerTaken < mLayer.fills.size()) {
    // The next fill of the layer, given exactly as before (no run is open while it takes them).
    const LayerFill& next = mLayer.fills[mLayerTaken];
    if (SameBytes(color, next.color) && SameBytes(bounds, next.bounds)) {
      ++mLayerTaken;
      ++mStats.commands;
      return;
    }
  }
  RecordFill(color, bounds);
}

void IGraphicsRaster::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                               float thickness) {
  (void)blend;
  if (!mRecording) return;
  EndLayerFills();
  mFoldInto = UINT32_MAX;
  CloseRun();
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
  if (ay == by || ax == bx) {
    const raster::DeviceRect rect = ay == by ? raster::DeviceRect{std::min(ax, bx), ay - half, std::max(ax, bx), ay + half}
                                             : raster::DeviceRect{ax - half, std::min(ay, by), ax + half, std::max(ay, by)};
    uint32_t tile;
    if (Place(rect, tile)) Append(Kind::Rect, PackColor(color), rect, 0, color.A >= 255, tile);
    return;
  }
  RecordSlantedLine(color, ax, ay, bx, by, half);
}

// Out of line: its command is large, and the readouts' lines are all axis-aligned.
[[gnu::noinline]] void IGraphicsRaster::RecordSlantedLine(const IColor& color, float ax, float ay, float bx, float by,
                                                          float half) {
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
  Record(Kind::Quad, PackColor(color), box, ref, false);
}

void IGraphicsRaster::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  if (!mRecording) return;
  ++mStats.commands;
  EndLayerFills();
  CloseRun();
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
  Record(Kind::Image, 0, box, ref, opaque);
  if (opaque) mFoldInto = ref;
}

void IGraphicsRaster::PathClear() { mPath.clear(); }

void IGraphicsRaster::PathRect(const IRECT& bounds) { mPath.push_back(bounds); }

void IGraphicsRaster::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
  (void)blend;
  if (mRecording) {
    ++mStats.commands;
    EndLayerFills();
    mFoldInto = UINT32_MAX;
    CloseRun();
  }
  if (mRecording && !mPath.empty()) {
    const raster::Paint paint = raster::Paint::FromPattern(pattern, mBufferScale);
    const bool evenOdd = options.mFillRule == EFillRule::EvenOdd;
    if (mPath.size() == 1) {
      const raster::DeviceRect rect = ToDevice(mPath[0], mBufferScale);
      if (!paint.gradient) {
        const IColor color = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : IColor(0, 0, 0, 0);
        if (color.A > 0) RecordFill(PackColor(color), rect, color.A >= 255);
      } else {
        Command command;
        command.paint = paint;
        const uint32_t ref = AddCommand(std::move(command));
        Record(Kind::RectPaint, 0, rect, ref, paint.opaque);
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
        Record(Kind::Path, 0, box, ref, false);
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

bool IGraphicsRaster::SameEntry(const Entry& a, const Frame& fa, const Entry& b, const Frame& fb) const {
  if (a.kind == Kind::Run) {
    const Frame::Run& ra = fa.runs[a.ref];
    const Frame::Run& rb = fb.runs[b.ref];
    return ra.count == rb.count && std::memcmp(fa.segments.data() + ra.first, fb.segments.data() + rb.first,
                                               sizeof(raster::DeviceRect) * ra.count) == 0;
  }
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

void IGraphicsRaster::Damage(float x0, float y0, float x1, float y1) {
  x0 = std::max(x0, 0.0f);
  y0 = std::max(y0, 0.0f);
  x1 = std::min(x1, mFrameWidth);
  y1 = std::min(y1, mFrameHeight);
  if (!(x1 > x0 && y1 > y0)) return;
  // Non-negative and inside the frame here, so truncation is floor.
  const raster::PixelRect pixels{static_cast<int>(x0), static_cast<int>(y0), CeilNonNegative(x1), CeilNonNegative(y1)};
  const int tx0 = pixels.x0 >> kTileShift, ty0 = pixels.y0 >> kTileShift;
  if (((pixels.x1 - 1) >> kTileShift) == tx0 && ((pixels.y1 - 1) >> kTileShift) == ty0) {
    const size_t t = static_cast<size_t>(ty0) * mTilesX + tx0;
    if (mMarked[t] && !mWhole[t]) mChanged[t].Add(pixels);
    return;
  }
  const int tx1 = ((pixels.x1 - 1) >> kTileShift) + 1, ty1 = ((pixels.y1 - 1) >> kTileShift) + 1;
  for (int ty = pixels.y0 >> kTileShift; ty < ty1; ++ty) {
    for (int tx = pixels.x0 >> kTileShift; tx < tx1; ++tx) {
      const size_t t = static_cast<size_t>(ty) * mTilesX + tx;
      if (!mMarked[t] || mWhole[t]) continue;
      mChanged[t].Add({std::max(pixels.x0, tx * kTileSize), std::max(pixels.y0, ty * kTileSize),
                       std::min(pixels.x1, (tx + 1) * kTileSize), std::min(pixels.y1, (ty + 1) * kTileSize)});
    }
  }
}

void IGraphicsRaster::DamageDifferences(const Frame& frame, const Frame& previous) {
  const Entry* now = frame.entries.data();
  const size_t nowSize = frame.entries.size();
  const Entry* before = previous.entries.data();
  const size_t beforeSize = previous.entries.size();
  const size_t common = std::min(nowSize, beforeSize);
  size_t head = 0;
  while (head < common && Same(now[head], frame, before[head], previous)) ++head;
  if (head == nowSize && head == beforeSize) return;
  size_t tail = 0;
  while (tail < common - head && Same(now[nowSize - 1 - tail], frame, before[beforeSize - 1 - tail], previous)) {
    ++tail;
  }
  const size_t nowEnd = nowSize - tail, beforeEnd = beforeSize - tail;
  // A pixel that no differing entry touches is covered by the same entries as before, in the
  // same order, so only the pixels under the differing ones (old and new) can change.
  // Damaged boxes that touch or overlap are joined before they are handed on: the changes of a
  // frame come in clusters (the segments of a figure), and the tiles would join them anyway.
  raster::DeviceRect pending{0.0f, 0.0f, 0.0f, 0.0f};
  bool anyPending = false;
  auto damage = [&](float x0, float y0, float x1, float y1) {
    if (!(x1 > x0 && y1 > y0)) return;
    if (anyPending && x0 <= pending.x1 && pending.x0 <= x1 && y0 <= pending.y1 && pending.y0 <= y1) {
      pending = {std::min(pending.x0, x0), std::min(pending.y0, y0), std::max(pending.x1, x1),
                 std::max(pending.y1, y1)};
      return;
    }
    if (anyPending) Damage(pending.x0, pending.y0, pending.x1, pending.y1);
    pending = {x0, y0, x1, y1};
    anyPending = true;
  };
  auto grow = [&](const Entry& e) { damage(e.rect.x0, e.rect.y0, e.rect.x1, e.rect.y1); };
  // The same rectangle fill with edges moved changes only the pixels along those edges.
  auto edgesMoved = [&](const Entry& a, const Entry& b) {
    if (a.kind != b.kind || a.colour != b.colour) return false;
    if (a.kind == Kind::Run) return a.rect.x0 == b.rect.x0 && a.rect.x1 == b.rect.x1;
    if (a.kind == Kind::RectPaint) {
      if (!(frame.commands[a.ref].paint == previous.commands[b.ref].paint)) return false;
    } else if (a.kind != Kind::Rect) {
      return false;
    }
    const raster::DeviceRect& p = a.rect;
    const raster::DeviceRect& q = b.rect;
    return (p.x0 == q.x0 && p.x1 == q.x1) || (p.y0 == q.y0 && p.y1 == q.y1);
  };
  // Two runs in the same columns: only the rectangles outside their common start and end.
  auto damageRuns = [&](const Entry& a, const Entry& b) {
    const Frame::Run& ra = frame.runs[a.ref];
    const Frame::Run& rb = previous.runs[b.ref];
    const raster::DeviceRect* sa = frame.segments.data() + ra.first;
    const raster::DeviceRect* sb = previous.segments.data() + rb.first;
    const size_t n = ra.count, m = rb.count;
    size_t first = 0;
    while (first < n && first < m && SameBytes(sa[first], sb[first])) ++first;
    size_t last = 0;
    while (last < n - first && last < m - first && SameBytes(sa[n - 1 - last], sb[m - 1 - last])) ++last;
    auto damageBox = [&](const raster::DeviceRect* r, size_t k0, size_t k1) {
      if (k0 >= k1) return;
      raster::DeviceRect box = r[k0];
      for (size_t k = k0 + 1; k < k1; ++k) {
        box = {std::min(box.x0, r[k].x0), std::min(box.y0, r[k].y0), std::max(box.x1, r[k].x1),
               std::max(box.y1, r[k].y1)};
      }
      damage(box.x0, box.y0, box.x1, box.y1);
    };
    damageBox(sa, first, n - last);
    damageBox(sb, first, m - last);
  };
  auto damageEdges = [&](const raster::DeviceRect& p, const raster::DeviceRect& q) {
    if (p.x0 == q.x0 && p.x1 == q.x1) {
      if (p.y0 != q.y0) damage(p.x0, std::min(p.y0, q.y0), p.x1, std::max(p.y0, q.y0));
      if (p.y1 != q.y1) damage(p.x0, std::min(p.y1, q.y1), p.x1, std::max(p.y1, q.y1));
    } else {
      if (p.x0 != q.x0) damage(std::min(p.x0, q.x0), p.y0, std::max(p.x0, q.x0), p.y1);
      if (p.x1 != q.x1) damage(std::min(p.x1, q.x1), p.y0, std::max(p.x1, q.x1), p.y1);
    }
  };
  // A new entry and the old one it is the same fill as, with edges moved.
  auto damageMoved = [&](const Entry& a, const Entry& b) {
    if (a.kind == Kind::Run) {
      damageRuns(a, b);
    } else {
      damageEdges(a.rect, b.rect);
    }
  };
  // Two stretches that differ: each new entry is paired, in order, with an old one of which it is the
  // same fill with edges moved, if there is one a few entries on; the rest change wholly. Pairs
  // keep their order, so a pixel outside everything damaged sees the same fills in the same order.
  auto differ = [&](size_t i0, size_t i1, size_t j0, size_t j1) {
    constexpr size_t kLook = 8;
    size_t jj = j0;
    for (size_t k = i0; k < i1; ++k) {
      size_t m = jj;
      while (m < j1 && m < jj + kLook && !edgesMoved(now[k], before[m])) ++m;
      if (m < j1 && m < jj + kLook) {
        for (; jj < m; ++jj) grow(before[jj]);
        damageMoved(now[k], before[m]);
        jj = m + 1;
      } else {
        grow(now[k]);
      }
    }
    for (; jj < j1; ++jj) grow(before[jj]);
  };
  // Between the common head and tail, walk both lists: a pair that is the same fill with its edges
  // moved changes only along them; after any other difference, resynchronise on the nearest pair of
  // equal entries. Matched entries keep their order, so a pixel that none of the skipped entries
  // touches sees the same entries in the same order as before.
  constexpr size_t kWindow = 24;
  // A long run added or taken away at once (a bar that rose or fell far): a match further along
  // one list for one of the next few entries of the other.
  constexpr size_t kFar = 1024, kNear = 4;
  size_t i = head, j = head;
  while (i < nowEnd || j < beforeEnd) {
    if (i < nowEnd && j < beforeEnd && Same(now[i], frame, before[j], previous)) {
      ++i;
      ++j;
      continue;
    }
    // The usual difference (a bar, a marker that moved), paired at once.
    if (i < nowEnd && j < beforeEnd && edgesMoved(now[i], before[j])) {
      damageMoved(now[i], before[j]);
      ++i;
      ++j;
      continue;
    }
    bool found = false;
    size_t skipNow = 0, skipBefore = 0;
    // Only pairs inside both lists: a < nowEnd - i and b = d - a < beforeEnd - j.
    const size_t leftNow = nowEnd - i, leftBefore = beforeEnd - j;
    const size_t maxD = leftNow == 0 || leftBefore == 0 ? 0 : std::min(2 * kWindow, leftNow + leftBefore - 2);
    auto tryPair = [&](size_t a, size_t b) {
      if (!Same(now[i + a], frame, before[j + b], previous)) return false;
      skipNow = a;
      skipBefore = b;
      found = true;
      return true;
    };
    for (size_t d = 1; d <= maxD && !found; ++d) {
      size_t aFirst = d > kWindow ? d - kWindow : 0;
      if (d >= leftBefore) aFirst = std::max(aFirst, d - leftBefore + 1);
      const size_t aLast = std::min(std::min(d, kWindow), leftNow - 1);
      for (size_t a = aFirst; a <= aLast && !tryPair(a, d - a); ++a) {
      }
    }
    for (size_t a = kWindow; a < std::min(kFar, leftNow) && !found; ++a) {
      for (size_t b = 0; b < std::min(kNear, leftBefore) && !tryPair(a, b); ++b) {
      }
    }
    for (size_t b = kWindow; b < std::min(kFar, leftBefore) && !found; ++b) {
      for (size_t a = 0; a < std::min(kNear, leftNow) && !tryPair(a, b); ++a) {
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
  if (anyPending) Damage(pending.x0, pending.y0, pending.x1, pending.y1);
}

void IGraphicsRaster::PaintTile(size_t t, const raster::PixelRect& clip) {
  const Frame& frame = mFrames[mCurrentFrame];
  const Tile& tile = mTiles[t];
  if (tile.fullCover == UINT32_MAX) raster::Clear(mBuffer, clip);
  const float cx0 = static_cast<float>(clip.x0), cy0 = static_cast<float>(clip.y0);
  const float cx1 = static_cast<float>(clip.x1), cy1 = static_cast<float>(clip.y1);
  const size_t n = tile.entries.size();
  for (size_t k = tile.fullCover == UINT32_MAX ? 0 : tile.fullCover; k < n; ++k) {
    const Entry& e = frame.entries[tile.entries[k]];
    // Every entry's rectangle bounds what it touches.
    if (!(e.rect.x1 > cx0 && e.rect.x0 < cx1 && e.rect.y1 > cy0 && e.rect.y0 < cy1)) continue;
    switch (e.kind) {
      case Kind::Rect: {
        float colour[4];
        raster::PremultipliedColour(e.colour, colour);
        raster::FillRectSolid(mBuffer, clip, e.rect, colour);
        break;
      }
      case Kind::Run: {
        float colour[4];
        raster::PremultipliedColour(e.colour, colour);
        const Frame::Run& run = frame.runs[e.ref];
        const raster::DeviceRect* segments = frame.segments.data() + run.first;
        for (uint32_t s = 0; s < run.count; ++s) {
          const raster::DeviceRect& r = segments[s];
          if (r.y1 > cy0 && r.y0 < cy1) raster::FillRectSolid(mBuffer, clip, r, colour);
        }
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
