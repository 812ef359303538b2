/*
 * Scales drawing calls to device pixels, drops what cannot show in the frame, and appends entries
 * of paint order to a drawing list. Simple fills carry their colour in the entry, while slanted
 * lines, images, gradients and multi-rectangle paths keep their details in a command that the
 * entry names by index. Fills down the same columns share one run entry, and an image over a
 * matching opaque one changes the earlier command instead of adding its own. StartFrame has to
 * come first and EndFrame last, because segments written in place are counted only when their run
 * is closed.
 */
#include "platform/graphics/Recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/Lanes.h"

namespace kelvane::drawing {

namespace {

[[gnu::noinline]] uint32_t PackClampedColor(const IColor& c) {
  auto ch = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return ch(c.A) << 24 | ch(c.R) << 16 | ch(c.G) << 8 | ch(c.B);
}

// Inline for the usual in-range colour: it is packed for every recorded fill.
inline uint32_t PackColor(const IColor& c) {
  // A negative channel turns into a huge unsigned value, so the single test on the OR below
  // catches values under 0 as well as above 255.
  const uint32_t a = static_cast<uint32_t>(c.A), r = static_cast<uint32_t>(c.R);
  const uint32_t g = static_cast<uint32_t>(c.G), b = static_cast<uint32_t>(c.B);
  if ((a | r | g | b) <= 255u) return a << 24 | r << 16 | g << 8 | b;
  return PackClampedColor(c);
}

bool Finite(const raster::DeviceRect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool Empty(const raster::DeviceRect& r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }

// Snaps a coordinate that is a whole device pixel up to float noise.
bool WholePixel(float v, int& out) {
  const float r = std::round(v);
  // The 1e7 bound keeps the cast within int. NaN would pass both comparisons, so v must not be
  // NaN; DrawFittedBitmap checks Finite first. For example 12.0004 gives 12, while 12.01 is
  // refused.
  if (std::fabs(v - r) > 1e-3f || std::fabs(r) > 1e7f) return false;
  out = static_cast<int>(r);
  return true;
}

}  // namespace

raster::DeviceRect ToDevice(const IRECT& r, float s) {
  // Reversed corners are put in order before scaling: L = 10, R = 4 at scale 2 gives x0 = 8, x1 =
  // 20.
  return {std::min(r.L, r.R) * s, std::min(r.T, r.B) * s, std::max(r.L, r.R) * s, std::max(r.T, r.B) * s};
}

// The list and grid are kept by pointer and must stay alive until EndFrame. The two image caches
// are not reset, so images made for one frame serve the next.
void Recorder::StartFrame(DrawingList& list, const TileGrid& grid, float scale, int width, int height, int64_t frame) {
  mList = &list;
  mList->Clear();
  mGrid = &grid;
  mScale = scale;
  mWidth = static_cast<float>(width);
  mHeight = static_cast<float>(height);
  mFrame = frame;
  mCommands = 0;
  mPath.clear();
  mState = State::Plain;
  mRecording = true;
}

void Recorder::EndFrame() {
  // Has to run while mState still says Run; setting Plain first would leave the segments in place
  // but uncounted.
  CloseRun();
  mState = State::Plain;
  mRecording = false;
  mPath.clear();
}

[[gnu::always_inline]] inline bool Recorder::Open(Call call, uint32_t* under) {
  if (!mRecording) return false;
  ++mCommands;
  // Turns Run into Plain but leaves Image alone, so below this point the state is one of those
  // two.
  CloseRun();
  // A fill keeps the Image state for now: RecordFill clears it only once the fill is known to
  // show, so a clear or off-frame fill between two images does not stop them folding.
  if (call == Call::Fill) return true;
  if (under) *under = mState == State::Image ? mImage : kNone;
  mState = State::Plain;
  return true;
}

// Most entries are small and inside one tile.
[[gnu::always_inline]] inline bool Recorder::Place(const raster::DeviceRect& r, uint32_t& tile) const {
  // The rectangle is tested, not clipped: one that only touches the frame's edge, such as x1 == 0,
  // is dropped, and one partly outside keeps its full bounds.
  if (!(r.x1 > r.x0 && r.y1 > r.y0 && r.x1 > 0.0f && r.y1 > 0.0f && r.x0 < mWidth && r.y0 < mHeight)) return false;
  tile = mGrid->OnlyTile(r);
  return true;
}

[[gnu::always_inline]] inline void Recorder::Append(Kind kind, uint32_t colour, const raster::DeviceRect& rect,
                                                    uint32_t ref, bool opaque, uint32_t tile) {
  // The opaque flag sits in the lowest bit with the tile above it: tile 3, opaque, is stored as 7.
  mList->entries.push_back({kind, colour, rect, ref, tile << 1 | (opaque ? 1u : 0u)});
}

[[gnu::always_inline]] inline void Recorder::Record(Kind kind, uint32_t colour, const raster::DeviceRect& rect,
                                                    uint32_t ref, bool opaque) {
  uint32_t tile;
  if (Place(rect, tile)) Append(kind, colour, rect, ref, opaque, tile);
}

// Callers refer to a command by this index, which stays right as more commands are added.
uint32_t Recorder::AddCommand(Command&& command) {
  mList->commands.push_back(std::move(command));
  return static_cast<uint32_t>(mList->commands.size() - 1);
}

// Out of line, so that the common case in FillRect stays small.
[[gnu::noinline]] void Recorder::RecordFill(const IColor& color, const IRECT& bounds) {
  if (!Open(Call::Fill)) return;
  if (color.A <= 0) return;
  const raster::DeviceRect rect = ToDevice(bounds, mScale);
  uint32_t tile;
  if (!Place(rect, tile)) return;
  const uint32_t colour = PackColor(color);
  mState = State::Plain;
  // A first fill stays a plain Rect entry; only a second one that matches it makes a run and opens
  // it for FillRect.
  if (ContinuesLast(colour, rect)) {
    JoinRun(rect);
    // FillRect appends the next segments in place, up to the room the list has, and closing
    // the run counts them in.
    const Entry& run = mList->entries.back();
    mState = State::Run;
    // Taken after JoinRun has pushed its segments, so the cursor starts just past them. When
    // FillRect reaches the limit it comes back here, which closes the run, pushes the segment
    // normally and takes fresh pointers.
    mRun = {color, run.rect.x0, run.rect.x1, mList->segments.end(), mList->segments.limit()};
    return;
  }
  Append(Kind::Rect, colour, rect, 0, color.A >= 255, tile);
}

// Used by PathFill, which has already opened the call. It may join a run but does not set
// State::Run, so the next FillRect takes the slow path once.
void Recorder::RecordFill(uint32_t colour, raster::DeviceRect rect, bool opaque) {
  uint32_t tile;
  if (!Place(rect, tile)) return;
  if (ContinuesLast(colour, rect)) {
    JoinRun(rect);
  } else {
    Append(Kind::Rect, colour, rect, 0, opaque, tile);
  }
}

// Takes the segments FillRect appended into the run's count and bounds and the list.
void Recorder::CloseOpenRun() {
  mState = State::Plain;
  const raster::DeviceRect* first = mList->segments.end();
  // The list's end does not move while FillRect writes, so the distance is the number of new
  // segments: a run of 2 with 3 written in place gives 3 here and a count of 5.
  const size_t added = static_cast<size_t>(mRun.cursor - first);
  if (added == 0) return;
  Entry& run = mList->entries.back();
  // Whole segments at once: lane 1 keeps the top, lane 3 the bottom (segments are never NaN).
  raster::lanes::F4 low = raster::lanes::F4::Load(&run.rect.x0), high = low;
  for (const raster::DeviceRect* r = first; r < mRun.cursor; ++r) {
    const raster::lanes::F4 v = raster::lanes::F4::Load(&r->x0);
    low = Min(low, v);
    high = Max(high, v);
  }
  float lo[4], hi[4];
  low.Store(lo);
  high.Store(hi);
  // Only the top and bottom are written back, since segments of a run share x0 and x1.
  run.rect.y0 = lo[1];
  run.rect.y1 = hi[3];
  mList->runs[run.ref].count += static_cast<uint32_t>(added);
  mList->segments.SetEnd(mRun.cursor);
  // FillRect's fast path skips Open, so its calls are counted here.
  mCommands += static_cast<int>(added);
}

bool Recorder::ContinuesLast(uint32_t colour, const raster::DeviceRect& rect) const {
  if (mList->entries.empty()) return false;
  const Entry& last = mList->entries.back();
  // Looking at the last entry alone keeps the paint order. The columns must match exactly, and an
  // axis-aligned line is also a Rect, so a fill can join it.
  return (last.kind == Kind::Rect || last.kind == Kind::Run) && last.colour == colour && last.rect.x0 == rect.x0 &&
         last.rect.x1 == rect.x1;
}

// The run is looked up by its bounds, and never counts as covering a tile.
[[gnu::noinline]] void Recorder::JoinRun(const raster::DeviceRect& rect) {
  DrawingList& list = *mList;
  Entry& last = list.entries.back();
  if (last.kind == Kind::Rect) {
    last.kind = Kind::Run;
    last.ref = static_cast<uint32_t>(list.runs.size());
    last.tileAndOpaque = kManyTiles << 1;
    // The entry's own rectangle becomes segment one, hence the count of 1, which the shared step
    // below raises to 2. A run's segments are contiguous because only the last entry can grow.
    list.runs.push_back({static_cast<uint32_t>(list.segments.size()), 1});
    list.segments.push_back(last.rect);
  }
  list.segments.push_back(rect);
  ++list.runs[last.ref].count;
  last.rect.y0 = std::min(last.rect.y0, rect.y0);
  last.rect.y1 = std::max(last.rect.y1, rect.y1);
}

void Recorder::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness) {
  if (!Open(Call::Other)) return;
  if (color.A <= 0) return;
  const float s = mScale;
  const float ax = x1 * s, ay = y1 * s, bx = x2 * s, by = y2 * s, width = thickness * s;
  if (!(width > 0.0f) || !std::isfinite(width) || !std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) ||
      !std::isfinite(by)) {
    return;
  }
  const float half = width * 0.5f;
  // Butt ends: the stroke is the segment's rectangle, exact for axis-aligned lines.
  if (ay == by || ax == bx) {
    // A horizontal line from (0, 10) to (20, 10) of width 2 becomes 0, 9, 20, 11. A zero-length
    // line gives an empty rectangle, which Place drops.
    const raster::DeviceRect rect = ay == by
                                        ? raster::DeviceRect{std::min(ax, bx), ay - half, std::max(ax, bx), ay + half}
                                        : raster::DeviceRect{ax - half, std::min(ay, by), ax + half, std::max(ay, by)};
    Record(Kind::Rect, PackColor(color), rect, 0, color.A >= 255);
    return;
  }
  RecordSlantedLine(color, ax, ay, bx, by, half);
}

// Out of line: its command is large, and most lines are axis-aligned.
[[gnu::noinline]] void Recorder::RecordSlantedLine(const IColor& color, float ax, float ay, float bx, float by,
                                                   float half) {
  const float dx = bx - ax, dy = by - ay;
  const float len = std::sqrt(dx * dx + dy * dy);
  // The normal scaled to half the width. From (0, 0) to (3, 4) with half = 1, len is 5 and the
  // normal (-0.8, 0.6), so the corners are (-0.8, 0.6), (2.2, 4.6), (3.8, 3.4) and (0.8, -0.6), in
  // order around the quad.
  const float nx = -dy / len * half, ny = dx / len * half;
  Command command;
  command.paint = raster::Paint::FromColor(color);
  const float qx[4] = {ax + nx, bx + nx, bx - nx, ax - nx};
  const float qy[4] = {ay + ny, by + ny, by - ny, ay - ny};
  std::memcpy(command.qx, qx, sizeof(qx));
  std::memcpy(command.qy, qy, sizeof(qy));
  const raster::DeviceRect box{*std::min_element(qx, qx + 4), *std::min_element(qy, qy + 4),
                               *std::max_element(qx, qx + 4), *std::max_element(qy, qy + 4)};
  const uint32_t ref = AddCommand(std::move(command));
  // Not opaque even for an opaque colour, because the quad leaves the corners of its box
  // uncovered.
  Record(Kind::Quad, PackColor(color), box, ref, false);
}

void Recorder::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds) {
  uint32_t under = kNone;
  if (!Open(Call::Other, &under)) return;
  if (!bitmap.GetAPIBitmap()) return;
  const std::shared_ptr<const RasterImage>& source = bitmap.GetAPIBitmap()->image;
  if (!source || source->width <= 0 || source->height <= 0) return;
  const raster::DeviceRect dest = ToDevice(bounds, mScale);
  if (!Finite(dest) || Empty(dest)) return;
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
    // The snapped bounds replace the scaled ones, so the entry's box is exactly the pixels that
    // are copied.
    command.dest = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
  } else {
    command.image = source;
  }
  if (command.aligned && under != kNone) {
    Command& base = mList->commands[under];
    // The base is known to be opaque and aligned, as State::Image is set for nothing else; only
    // origin and size remain to be compared.
    if (base.ax == command.ax && base.ay == command.ay && base.image->width == command.image->width &&
        base.image->height == command.image->height) {
      // Drawing the pair is the same as drawing their composite, which is made once.
      base.image = Composited(base.image, command.image);
      base.imageId = base.image->id;
      // The composite takes the base's place in the same command, so no entry is added and a third
      // matching image can fold into it too.
      mState = State::Image;
      mImage = under;
      return;
    }
  }
  command.imageId = command.image->id;
  // Box and opacity are read out before the command is moved from.
  const raster::DeviceRect box = command.dest;
  const bool opaque = command.aligned && command.image->opaque;
  const uint32_t ref = AddCommand(std::move(command));
  Record(Kind::Image, 0, box, ref, opaque);
  if (opaque) {
    mState = State::Image;
    mImage = ref;
  }
}

void Recorder::PathFill(const IPattern& pattern, const IFillOptions& options) {
  // Open comes first so that filling an empty path still counts as a call.
  if (Open(Call::Other) && !mPath.empty()) {
    const raster::Paint paint = raster::Paint::FromPattern(pattern, mScale);
    // One rectangle covers the same pixels under either fill rule, so the rule matters only from
    // two on.
    if (mPath.size() > 1) {
      RecordPathRects(paint, options.mFillRule == EFillRule::EvenOdd);
    } else if (paint.gradient) {
      Command command;
      command.paint = paint;
      const uint32_t ref = AddCommand(std::move(command));
      Record(Kind::RectPaint, 0, ToDevice(mPath[0], mScale), ref, paint.opaque);
    } else {
      // A pattern without stops becomes a clear colour and records nothing.
      const IColor color = pattern.NStops() > 0 ? pattern.GetStop(0).mColor : IColor(0, 0, 0, 0);
      if (color.A > 0) RecordFill(PackColor(color), ToDevice(mPath[0], mScale), color.A >= 255);
    }
  }
  if (!options.mPreserve) mPath.clear();
}

void Recorder::RecordPathRects(const raster::Paint& paint, bool evenOdd) {
  DrawingList& list = *mList;
  Command command;
  command.paint = paint;
  command.evenOdd = evenOdd;
  command.firstRect = static_cast<int>(list.pathRects.size());
  // Starts inside out, so the first rectangle kept sets all four sides.
  raster::DeviceRect box{1e30f, 1e30f, -1e30f, -1e30f};
  for (const IRECT& r : mPath) {
    const raster::DeviceRect d = ToDevice(r, mScale);
    if (!Finite(d) || Empty(d)) continue;
    list.pathRects.push_back(d);
    box = {std::min(box.x0, d.x0), std::min(box.y0, d.y0), std::max(box.x1, d.x1), std::max(box.y1, d.y1)};
  }
  // The path's rectangles are the range of nRects from firstRect; skipped ones leave no gap. If
  // none is left, no command is added.
  command.nRects = static_cast<int>(list.pathRects.size()) - command.firstRect;
  if (command.nRects > 0) {
    const uint32_t ref = AddCommand(std::move(command));
    Record(Kind::Path, 0, box, ref, false);
  }
}

std::shared_ptr<const RasterImage> Recorder::Fitted(const std::shared_ptr<const RasterImage>& source, int w, int h) {
  // Returned as a shared_ptr copy, so a command keeps its image after the cache drops the slot.
  return mFittedImages.Get({source->id, w, h}, [&] { return bitmap_cache::Resampled(source, w, h); });
}

std::shared_ptr<const RasterImage> Recorder::Composited(const std::shared_ptr<const RasterImage>& base,
                                                        const std::shared_ptr<const RasterImage>& over) {
  // The key is ordered, base then over, as swapping the two gives a different picture. A stack of
  // three images uses two slots, the second keyed by the first composite's id.
  return mComposites.Get({base->id, over->id}, [&] { return bitmap_cache::Composite(base, over); });
}

}  // namespace kelvane::drawing
