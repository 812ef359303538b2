#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/Raster.h"

// One frame's drawing as the recorder writes it, the differ compares it and the tiles paint it.
namespace kelvane::drawing {

// A list of plain records that is refilled at every frame: appending stays a couple of
// instructions once the storage has grown to a frame's size.
template <typename T>
class FrameList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  FrameList() = default;
  FrameList(const FrameList& other) { *this = other; }
  FrameList(FrameList&& other) noexcept { *this = std::move(other); }
  FrameList& operator=(const FrameList& other) {
    if (this != &other) {
      mStorage = other.mStorage;
      Adopt(other.mSize);
    }
    return *this;
  }
  FrameList& operator=(FrameList&& other) noexcept {
    if (this != &other) {
      mStorage = std::move(other.mStorage);
      Adopt(other.mSize);
      other.mStorage.clear();
      other.Adopt(0);
    }
    return *this;
  }
  [[gnu::always_inline]] void push_back(const T& value) {
    if (mSize < mCapacity) {
      mData[mSize++] = value;
    } else {
      Grow(value);
    }
  }
  void clear() { mSize = 0; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  T& back() { return mData[mSize - 1]; }
  const T& back() const { return mData[mSize - 1]; }
  T& operator[](size_t i) { return mData[i]; }
  const T& operator[](size_t i) const { return mData[i]; }
  const T* data() const { return mData; }
  const T* begin() const { return mData; }
  // Room to write in place: records up to limit() may be written at end(), and SetEnd() then
  // takes them in.
  T* end() { return mData + mSize; }
  const T* end() const { return mData + mSize; }
  T* limit() { return mData + mCapacity; }
  void SetEnd(T* end) { mSize = static_cast<size_t>(end - mData); }

 private:
  void Adopt(size_t size) {
    mData = mStorage.data();
    mCapacity = mStorage.size();
    mSize = size;
  }
  [[gnu::noinline]] void Grow(const T& value) {
    mStorage.resize(std::max<size_t>(64, mStorage.size() * 2));
    Adopt(mSize);
    mData[mSize++] = value;
  }
  std::vector<T> mStorage;
  T* mData = nullptr;
  size_t mSize = 0, mCapacity = 0;
};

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

// Run: rectangle fills of one colour and the same columns, drawn one after another, kept as one
// entry whose segments are painted in order, exactly as entries of their own would be.
enum class Kind : uint32_t { Rect, Run, RectPaint, Quad, Path, Image };

// Entry::tile for an entry that is not known to lie inside one tile.
constexpr uint32_t kManyTiles = 0x7FFFFFFFu;

// One drawing call in device pixels. A rectangle fill is all here; the other kinds refer to
// their command (a run to its segments). The rectangle bounds every pixel the call touches.
struct Entry {
  Kind kind;
  uint32_t colour;  // alpha << 24 | red << 16 | green << 8 | blue, for Rect and Run
  raster::DeviceRect rect;
  uint32_t ref;
  // The one tile it touches, or kManyTiles, << 1 | paints every pixel of its rectangle opaquely.
  uint32_t tileAndOpaque;
  uint32_t Tile() const { return tileAndOpaque >> 1; }
  bool Opaque() const { return (tileAndOpaque & 1u) != 0; }
};

struct Command {
  raster::Paint paint;
  float qx[4] = {}, qy[4] = {};  // Quad: corners in order around it
  raster::DeviceRect dest;       // Image
  std::shared_ptr<const RasterImage> image;
  uint64_t imageId = 0;
  bool aligned = false;  // Image: on whole pixels, at (ax, ay), of the destination's size
  int ax = 0, ay = 0;
  int firstRect = 0, nRects = 0;  // Path: into DrawingList::pathRects
  bool evenOdd = false;
  // The last comparison with a command of the previous frame.
  mutable uint32_t comparedWith = UINT32_MAX;
  mutable bool comparedSame = false;
};

struct Run {
  uint32_t first, count;  // into DrawingList::segments
};

// One frame's drawing, in drawing order.
struct DrawingList {
  std::vector<Command> commands;
  std::vector<raster::DeviceRect> pathRects;
  FrameList<Entry> entries;
  FrameList<Run> runs;
  FrameList<raster::DeviceRect> segments;

  void Clear() {
    commands.clear();
    pathRects.clear();
    entries.clear();
    runs.clear();
    segments.clear();
  }
  const raster::DeviceRect* Segments(const Entry& run) const { return segments.data() + runs[run.ref].first; }
  uint32_t SegmentCount(const Entry& run) const { return runs[run.ref].count; }
};

// Entries equal in kind, colour and rectangle, and, for those that refer to a command or a run,
// in it: they paint the same pixels.
bool SameReferred(const Entry& a, const DrawingList& la, const Entry& b, const DrawingList& lb);
inline bool Same(const Entry& a, const DrawingList& la, const Entry& b, const DrawingList& lb) {
  static_assert(offsetof(Entry, ref) == 6 * sizeof(uint32_t), "kind, colour and rectangle compare as bytes");
  if (std::memcmp(&a, &b, offsetof(Entry, ref)) != 0) return false;
  return a.kind == Kind::Rect || SameReferred(a, la, b, lb);
}

}  // namespace kelvane::drawing
