#pragma once

#include "platform/graphics/DrawingList.h"

namespace kelvane::drawing {

// Compares the previous frame's drawing list with this frame's and appends to `damage` device
// rectangles outside of which every pixel is covered by the same drawing, in the same order, in
// both: only the pixels inside them can change. A rectangle that touches or overlaps the one before
// it is joined to it, and they may reach beyond the frame.
void DiffDrawingLists(const DrawingList& now, const DrawingList& before, FrameList<raster::DeviceRect>& damage);

}  // namespace kelvane::drawing
