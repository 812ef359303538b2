#include "platform/graphics/Differ.h"

#include <algorithm>

namespace kelvane::drawing {

namespace {

using raster::DeviceRect;

DeviceRect Union(const DeviceRect& a, const DeviceRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Walks both lists from the first entry that differs to the last. Equal entries are matched in
// order; a new entry that is the same fill as an old one with its edges moved damages only along
// those edges; every other entry, old or new, damages its whole rectangle. Matched entries keep
// their order, so a pixel outside the damage sees the same entries in the same order as before.
class Differ {
 public:
  Differ(const DrawingList& now, const DrawingList& before, FrameList<DeviceRect>& damage)
      : mNow(now), mBefore(before), mN(now.entries.data()), mB(before.entries.data()), mDamage(damage) {}

  void Diff() {
    const size_t nowSize = mNow.entries.size(), beforeSize = mBefore.entries.size();
    const size_t common = std::min(nowSize, beforeSize);
    size_t head = 0;
    while (head < common && SameAt(head, head)) ++head;
    if (head == nowSize && head == beforeSize) return;
    size_t tail = 0;
    while (tail < common - head && SameAt(nowSize - 1 - tail, beforeSize - 1 - tail)) ++tail;
    Walk(head, nowSize - tail, head, beforeSize - tail);
    if (mAnyPending) mDamage.push_back(mPending);
  }

 private:
  // How far apart the next equal pair may be, along both lists together.
  static constexpr size_t kWindow = 24;
  // A long stretch of entries added or taken away at once: an equal pair further along one list
  // for one of the next few entries of the other.
  static constexpr size_t kFar = 1024, kNear = 4;
  // How far along the old stretch a new entry looks for the fill it moved from.
  static constexpr size_t kLook = 8;

  bool SameAt(size_t i, size_t j) const { return Same(mN[i], mNow, mB[j], mBefore); }

  void Walk(size_t i, size_t nowEnd, size_t j, size_t beforeEnd) {
    while (i < nowEnd || j < beforeEnd) {
      if (i < nowEnd && j < beforeEnd) {
        if (SameAt(i, j)) {
          ++i, ++j;
          continue;
        }
        // The usual difference, a fill that grew, shrank or moved, is paired at once.
        if (EdgesMoved(mN[i], mB[j])) {
          DamageMoved(mN[i], mB[j]);
          ++i, ++j;
          continue;
        }
      }
      size_t skipNow = 0, skipBefore = 0;
      if (!NextEqualPair(i, nowEnd - i, j, beforeEnd - j, skipNow, skipBefore)) {
        DiffStretch(i, nowEnd, j, beforeEnd);
        return;
      }
      DiffStretch(i, i + skipNow, j, j + skipBefore);
      i += skipNow;
      j += skipBefore;
    }
  }

  // The nearest equal pair (i + a, j + b): first by a + b up to twice the window, then far along
  // one list for the next few of the other.
  bool NextEqualPair(size_t i, size_t leftNow, size_t j, size_t leftBefore, size_t& a, size_t& b) const {
    if (leftNow == 0 || leftBefore == 0) return false;
    const size_t maxD = std::min(2 * kWindow, leftNow + leftBefore - 2);
    for (size_t d = 1; d <= maxD; ++d) {
      // Only pairs inside both lists: a < leftNow and d - a < leftBefore.
      size_t aFirst = d > kWindow ? d - kWindow : 0;
      if (d >= leftBefore) aFirst = std::max(aFirst, d - leftBefore + 1);
      const size_t aLast = std::min(std::min(d, kWindow), leftNow - 1);
      for (a = aFirst; a <= aLast; ++a) {
        b = d - a;
        if (SameAt(i + a, j + b)) return true;
      }
    }
    for (a = kWindow; a < std::min(kFar, leftNow); ++a) {
      for (b = 0; b < std::min(kNear, leftBefore); ++b) {
        if (SameAt(i + a, j + b)) return true;
      }
    }
    for (b = kWindow; b < std::min(kFar, leftBefore); ++b) {
      for (a = 0; a < std::min(kNear, leftNow); ++a) {
        if (SameAt(i + a, j + b)) return true;
      }
    }
    return false;
  }

  // Two stretches that differ: each new entry is paired, in order, with an old one of which it
  // is the same fill with edges moved, if there is one a few entries on; the rest change wholly.
  void DiffStretch(size_t i0, size_t i1, size_t j0, size_t j1) {
    size_t j = j0;
    for (size_t i = i0; i < i1; ++i) {
      const size_t last = std::min(j1, j + kLook);
      size_t m = j;
      while (m < last && !EdgesMoved(mN[i], mB[m])) ++m;
      if (m < last) {
        for (; j < m; ++j) DamageRect(mB[j].rect);
        DamageMoved(mN[i], mB[m]);
        j = m + 1;
      } else {
        DamageRect(mN[i].rect);
      }
    }
    for (; j < j1; ++j) DamageRect(mB[j].rect);
  }

  // The same fill with edges moved: a rectangle of the same paint that kept its columns or its
  // rows, or a run that kept its columns.
  bool EdgesMoved(const Entry& a, const Entry& b) const {
    if (a.kind != b.kind || a.colour != b.colour) return false;
    if (a.kind == Kind::Run) return a.rect.x0 == b.rect.x0 && a.rect.x1 == b.rect.x1;
    if (a.kind == Kind::RectPaint) {
      if (!(mNow.commands[a.ref].paint == mBefore.commands[b.ref].paint)) return false;
    } else if (a.kind != Kind::Rect) {
      return false;
    }
    const DeviceRect& p = a.rect;
    const DeviceRect& q = b.rect;
    return (p.x0 == q.x0 && p.x1 == q.x1) || (p.y0 == q.y0 && p.y1 == q.y1);
  }

  void DamageMoved(const Entry& a, const Entry& b) {
    if (a.kind == Kind::Run) {
      DamageRuns(a, b);
    } else {
      DamageEdges(a.rect, b.rect);
    }
  }

  // A rectangle that kept its columns changes only between its old and new top, and between its
  // old and new bottom; one that kept its rows likewise along its sides.
  void DamageEdges(const DeviceRect& p, const DeviceRect& q) {
    if (p.x0 == q.x0 && p.x1 == q.x1) {
      if (p.y0 != q.y0) Damage(p.x0, std::min(p.y0, q.y0), p.x1, std::max(p.y0, q.y0));
      if (p.y1 != q.y1) Damage(p.x0, std::min(p.y1, q.y1), p.x1, std::max(p.y1, q.y1));
    } else {
      if (p.x0 != q.x0) Damage(std::min(p.x0, q.x0), p.y0, std::max(p.x0, q.x0), p.y1);
      if (p.x1 != q.x1) Damage(std::min(p.x1, q.x1), p.y0, std::max(p.x1, q.x1), p.y1);
    }
  }

  // Two runs in the same columns: only the segments outside their common start and end.
  void DamageRuns(const Entry& a, const Entry& b) {
    const DeviceRect* sa = mNow.Segments(a);
    const DeviceRect* sb = mBefore.Segments(b);
    const size_t n = mNow.SegmentCount(a), m = mBefore.SegmentCount(b);
    size_t first = 0;
    while (first < n && first < m && SameBytes(sa[first], sb[first])) ++first;
    size_t last = 0;
    while (last < n - first && last < m - first && SameBytes(sa[n - 1 - last], sb[m - 1 - last])) ++last;
    DamageBounds(sa + first, sa + n - last);
    DamageBounds(sb + first, sb + m - last);
  }

  void DamageBounds(const DeviceRect* first, const DeviceRect* end) {
    if (first >= end) return;
    DeviceRect box = *first;
    for (const DeviceRect* r = first + 1; r < end; ++r) box = Union(box, *r);
    DamageRect(box);
  }

  void DamageRect(const DeviceRect& r) { Damage(r.x0, r.y0, r.x1, r.y1); }

  // The changes of a frame come in clusters (the pieces of one figure), and the tiles would join
  // them anyway: boxes that touch or overlap the last one are joined to it before they are handed on.
  void Damage(float x0, float y0, float x1, float y1) {
    if (!(x1 > x0 && y1 > y0)) return;
    DeviceRect& p = mPending;
    if (mAnyPending && x0 <= p.x1 && p.x0 <= x1 && y0 <= p.y1 && p.y0 <= y1) {
      p = Union(p, {x0, y0, x1, y1});
      return;
    }
    if (mAnyPending) mDamage.push_back(p);
    p = {x0, y0, x1, y1};
    mAnyPending = true;
  }

  const DrawingList& mNow;
  const DrawingList& mBefore;
  const Entry* mN;
  const Entry* mB;
  FrameList<DeviceRect>& mDamage;
  DeviceRect mPending;
  bool mAnyPending = false;
};

}  // namespace

void DiffDrawingLists(const DrawingList& now, const DrawingList& before, FrameList<DeviceRect>& damage) {
  Differ(now, before, damage).Diff();
}

}  // namespace kelvane::drawing
