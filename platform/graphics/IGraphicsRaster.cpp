/*
 * Turns each timer tick into a frame by collecting invalid areas, letting the controls draw into a
 * list, and painting only where that list differs from the last one recorded. The grid carries the
 * state between these steps, so invalidation must precede recording, and recording must precede
 * painting. Controls draw through the overrides at the end, which feed the recorder and touch no
 * pixels.
 */
#include "platform/graphics/IGraphicsRaster.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Differ.h"

namespace kelvane {

namespace {

// A control's drawing may reach this far beyond its bounds.
constexpr float kInvalidationGrowth = 0.75f;

}  // namespace

IGraphicsRaster::IGraphicsRaster(IEditorDelegate* delegate, int width, int height, int fps, float scale)
    : IGraphics(delegate, width, height, fps, scale) {}

IGraphicsRaster::~IGraphicsRaster() = default;

void IGraphicsRaster::Resize() {
  const float s = DeviceScale();
  // Rounds up so a partly covered last pixel is kept: 333 x 1.5 = 499.5 gives 500. The small
  // subtraction stops float error from adding a pixel, so 300.0002 stays 300.
  const int w = std::max(0, static_cast<int>(std::ceil(static_cast<float>(Width()) * s - 1e-3f)));
  const int h = std::max(0, static_cast<int>(std::ceil(static_cast<float>(Height()) * s - 1e-3f)));
  mBuffer.Resize(w, h);
  mBufferScale = s;
  mGrid.Resize(w, h);
  mFullRepaint = true;
}

void IGraphicsRaster::OnTick() {
  const float readScale = ReadScreenScale();
  // Zero, negative and NaN readings fail the first test and leave the scale alone.
  if (readScale > 0.0f && readScale != GetScreenScale()) SetScreenScale(readScale);
  // mBufferScale starts at 0 and DeviceScale() is never below 0.25, so the first tick sizes the
  // buffer before anything draws.
  if (DeviceScale() != mBufferScale) Resize();

  mStats = {};
  // Read before InvalidateControls(), which resets mFullRepaint.
  const bool everything = mFullRepaint || !mIncremental;
  const bool any = InvalidateControls();
  if (any) {
    drawing::DrawingList& list = mLists[mCurrentList];
    RecordControls(list, everything);
    PaintChanges(list, mLists[1 - mCurrentList]);
    // Swapped only after a recorded frame; an idle tick leaves the list and frame number to
    // compare with intact.
    mCurrentList = 1 - mCurrentList;
    ++mFrameNumber;
  }
  for (size_t i = 0; i < mDirty.size(); ++i) {
    if (mDirty[i]) GetControl(static_cast<int>(i))->ClearDirty();
  }
  if (!any) return;
  mGrid.CollectRegions(mRegions);
  mStats.regions = static_cast<int>(mRegions.size());
  if (!mRegions.empty()) PresentRegions(mRegions.data(), static_cast<int>(mRegions.size()));
}

bool IGraphicsRaster::InvalidateControls() {
  mGrid.StartTick();
  // A control that moved also invalidates where it was.
  const int n = NControls();
  // The inverted rectangle equals no ordinary bounds, so a new control counts as moved. Padded by
  // 0.75 it spans -0.75 to -0.25, outside the frame.
  mLastBounds.resize(static_cast<size_t>(n), IRECT(0, 0, -1, -1));
  mDirty.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    IControl* control = GetControl(i);
    // Asked once, and before the bounds are read, because IsDirty() may run an animation function
    // that moves the control.
    const bool dirty = control->IsDirty();
    const IRECT bounds = control->GetRECT();
    const bool moved = !(bounds == mLastBounds[i]);
    if (dirty) mDirty[i] = 1;
    if (dirty || moved) mGrid.Invalidate(drawing::ToDevice(bounds.GetPadded(kInvalidationGrowth), mBufferScale));
    if (moved) mGrid.Invalidate(drawing::ToDevice(mLastBounds[i].GetPadded(kInvalidationGrowth), mBufferScale));
    mLastBounds[i] = bounds;
  }
  if (mFullRepaint || !mIncremental) mGrid.InvalidateAll();
  // Reset before any Draw() runs, so an InvalidateAll() made while drawing holds for the next
  // tick.
  mFullRepaint = false;
  mStats.tilesInvalidated = mGrid.CountInvalidated();
  return mStats.tilesInvalidated > 0;
}

// The controls meeting the invalidated area, in list order. The area is whole tiles, and a
// control's drawing reaches up to the growth beyond its bounds.
void IGraphicsRaster::RecordControls(drawing::DrawingList& list, bool everything) {
  mRecorder.StartFrame(list, mGrid, mBufferScale, mBuffer.width, mBuffer.height, mFrameNumber);
  for (int i = 0; i < NControls(); ++i) {
    IControl* control = GetControl(i);
    if (!everything &&
        !mGrid.MeetsInvalidated(drawing::ToDevice(control->GetRECT().GetPadded(kInvalidationGrowth), mBufferScale)))
      continue;
    control->Draw(*this);
    ++mStats.controlsDrawn;
  }
  mRecorder.EndFrame();
  mStats.commands = mRecorder.Commands();
}

// A tile that was not recorded in the previous frame is painted whole; in the others, only the
// pixels under drawing that differs from the previous frame's.
void IGraphicsRaster::PaintChanges(const drawing::DrawingList& list, const drawing::DrawingList& previous) {
  mGrid.StartFrame(mFrameNumber, !mIncremental);
  // Emptied but keeps its storage for the next frame.
  mDamage.clear();
  drawing::DiffDrawingLists(list, previous, mDamage);
  for (const raster::DeviceRect& r : mDamage) mGrid.Damage(r);
  mGrid.GatherEntries(list);
  const drawing::TileGrid::PaintCount painted = mGrid.PaintChanged(list, mBuffer, mScratch);
  mStats.tilesPainted = painted.tiles;
  mStats.pixelsPainted = painted.pixels;
}

void IGraphicsRaster::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  mRecorder.FillRect(color, bounds);
}

void IGraphicsRaster::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                               float thickness) {
  (void)blend;
  mRecorder.DrawLine(color, x1, y1, x2, y2, thickness);
}

void IGraphicsRaster::DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) {
  (void)blend;
  mRecorder.DrawFittedBitmap(bitmap, bounds);
}

void IGraphicsRaster::PathClear() { mRecorder.PathClear(); }

void IGraphicsRaster::PathRect(const IRECT& bounds) { mRecorder.PathRect(bounds); }

// The fill rule and mPreserve are passed on for the recorder to apply.
void IGraphicsRaster::PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) {
  (void)blend;
  mRecorder.PathFill(pattern, options);
}

}  // namespace kelvane
