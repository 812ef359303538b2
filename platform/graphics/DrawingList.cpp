#include "platform/graphics/DrawingList.h"

namespace kelvane::drawing {

namespace {

bool SameCommand(Kind kind, const Command& ca, const DrawingList& la, const Command& cb, const DrawingList& lb) {
  switch (kind) {
    case Kind::RectPaint: return ca.paint == cb.paint;
    case Kind::Quad:
      return std::memcmp(ca.qx, cb.qx, sizeof(ca.qx)) == 0 && std::memcmp(ca.qy, cb.qy, sizeof(ca.qy)) == 0 &&
             ca.paint == cb.paint;
    case Kind::Path:
      if (!(ca.paint == cb.paint) || ca.evenOdd != cb.evenOdd || ca.nRects != cb.nRects) return false;
      for (int k = 0; k < ca.nRects; ++k) {
        if (!(la.pathRects[ca.firstRect + k] == lb.pathRects[cb.firstRect + k])) return false;
      }
      return true;
    case Kind::Image:
      return ca.imageId == cb.imageId && ca.aligned == cb.aligned && ca.ax == cb.ax && ca.ay == cb.ay &&
             ca.dest == cb.dest;
    default: return false;
  }
}

}  // namespace

bool SameReferred(const Entry& a, const DrawingList& la, const Entry& b, const DrawingList& lb) {
  if (a.kind == Kind::Run) {
    const uint32_t count = la.SegmentCount(a);
    return count == lb.SegmentCount(b) &&
           std::memcmp(la.Segments(a), lb.Segments(b), sizeof(raster::DeviceRect) * count) == 0;
  }
  // A command is compared with the same command of the other list again and again while the
  // differ looks for a match: the last answer is kept.
  const Command& ca = la.commands[a.ref];
  const Command& cb = lb.commands[b.ref];
  if (ca.comparedWith == b.ref) return ca.comparedSame;
  ca.comparedWith = b.ref;
  ca.comparedSame = SameCommand(a.kind, ca, la, cb, lb);
  return ca.comparedSame;
}

}  // namespace kelvane::drawing
