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
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/Raster.h"

namespace kelvane {

// A rectangle of device pixels that changed in the last frame.
struct IPixelRegion {
  int x = 0, y = 0, w = 0, h = 0;
};

// What the last tick did, for tests, tools and benchmarks.
struct IFrameStats {
  int tilesInvalidated = 0;  // tiles inside the invalidated area
  int tilesPainted = 0;      // tiles whose drawing changed and were rasterised (in part)
  int64_t pixelsPainted = 0;
  int controlsDrawn = 0;
  int commands = 0;  // drawing calls recorded
  int layerFills = 0;  // fills over an image that a cached copy of it, with them painted, stood for
  int regions = 0;   // regions handed to PresentRegions
};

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
  // Room to write in place: records up to limit() may be written at end(), and SetEnd() then
  // takes them in.
  T* end() { return mData + mSize; }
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

// The software rasteriser and the frame loop shared by every back end.
//
// Device pixels = logical pixels x screen scale. Each tick records the controls' drawing into a
// display list and compares it with the previous frame's; only the pixels under drawing that
// differs are rasterised, tile by tile (square tiles of device pixels), so a panel that repaints
// everything at every tick costs what actually changed. Every pixel depends only on the commands
// that touch it, in their order, so the frame is exactly the one a full repaint would give.
//
// A back end derives from this class and only: calls OnTick() from its timer, forwards mouse
// presses and double-clicks (OnMouseDown, OnMouseDblClick, logical pixels), reports the screen
// scale through ReadScreenScale() (or SetScreenScale()), and copies the changed regions of
// FramePixels() to the screen in PresentRegions().
class IGraphicsRaster : public IGraphics {
 public:
  static constexpr int kTileShift = 7;
  static constexpr int kTileSize = 1 << kTileShift;

  IGraphicsRaster(IEditorDelegate* delegate, int width, int height, int fps = 60, float scale = 1.0f);
  ~IGraphicsRaster() override;

  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr) override;
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.0f) override;
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr) override;
  void PathClear() override;
  void PathRect(const IRECT& bounds) override;
  void PathFill(const IPattern& pattern, const IFillOptions& options = {}, const IBlend* blend = nullptr) override;

  // One frame: re-read the scale, collect the controls that must be redrawn, invalidate their
  // bounds grown by 0.75, paint the controls meeting that area in list order, rasterise the
  // tiles that changed and present them.
  void OnTick();

  // Repaints everything at the next tick (for example after the back end lost its pixels).
  void InvalidateAll() { mFullRepaint = true; }
  // With incremental painting off, every tick draws every control and rasterises every tile:
  // the reference that incremental frames are compared with.
  void SetIncremental(bool incremental) { mIncremental = incremental; }

  // The frame: premultiplied RGBA8 (red in the lowest byte), FrameWidth() pixels per row.
  const uint32_t* FramePixels() const { return mBuffer.pixels.data(); }
  int FrameWidth() const { return mBuffer.width; }
  int FrameHeight() const { return mBuffer.height; }
  // Screen scale x draw scale, limited to 0.25 .. 8 so that no host value can ask for an
  // absurd frame.
  float DeviceScale() const {
    const float s = GetScreenScale() * GetDrawScale();
    return s >= 0.25f ? (s <= 8.0f ? s : 8.0f) : (s > 0.0f ? 0.25f : 1.0f);
  }
  const IFrameStats& LastFrameStats() const { return mStats; }
  const std::vector<IPixelRegion>& LastRegions() const { return mRegions; }

 protected:
  // Asked at the start of every tick; a different value becomes the screen scale.
  virtual float ReadScreenScale() { return GetScreenScale(); }
  // The regions of FramePixels() that changed in this tick; called only when some did.
  virtual void PresentRegions(const IPixelRegion* regions, int nRegions) {
    (void)regions;
    (void)nRegions;
  }

 private:
  // Run: rectangle fills of one colour and the same columns, drawn one after another (the
  // segments of a bar), kept as one entry.
  enum class Kind : uint32_t { Rect, Run, RectPaint, Quad, Path, Image };

  // One drawing call in device pixels. A rectangle fill is all here; the other kinds refer to
  // their command. The rectangle bounds every pixel the call touches.
  struct Entry {
    Kind kind;
    uint32_t colour;
    raster::DeviceRect rect;
    uint32_t ref;
    // The one tile it touches, or kManyTiles, << 1 | paints every pixel of its rectangle opaquely.
    uint32_t tileAndOpaque;
  };
  static constexpr uint32_t kManyTiles = 0x7FFFFFFFu;

  struct Command {
    raster::Paint paint;
    float qx[4] = {}, qy[4] = {};
    raster::DeviceRect dest;
    std::shared_ptr<const RasterImage> image;
    uint64_t imageId = 0;
    bool aligned = false;
    int ax = 0, ay = 0;
    int firstRect = 0, nRects = 0;
    bool evenOdd = false;
    // The last comparison with a command of the previous frame.
    mutable uint32_t comparedWith = UINT32_MAX;
    mutable bool comparedSame = false;
  };

  // One frame's drawing, in drawing order.
  struct Frame {
    std::vector<Command> commands;
    std::vector<raster::DeviceRect> pathRects;
    FrameList<Entry> entries;
    struct Run {
      uint32_t first, count;  // into segments
    };
    FrameList<Run> runs;
    FrameList<raster::DeviceRect> segments;
    void Clear() {
      commands.clear();
      pathRects.clear();
      entries.clear();
      runs.clear();
      segments.clear();
    }
  };

  struct Tile {
    int64_t lastFrame = -1;  // the last frame that recorded this tile
    // When the tile is painted: this frame's entries that touch it, and the position among them
    // of the last one painting all of it opaquely, or none.
    FrameList<uint32_t> entries;
    uint32_t fullCover = UINT32_MAX;
  };

  struct FittedImage {
    uint64_t sourceId;
    int w, h;
    std::shared_ptr<const RasterImage> image;
    uint64_t lastUse;
  };

  void Resize();
  void Invalidate(const IRECT& logical);
  bool MeetsInvalidated(const IRECT& logical) const;
  void Record(Kind kind, uint32_t colour, const raster::DeviceRect& rect, uint32_t ref, bool opaque);
  // Whether a rectangle is not empty and meets the frame (NaN fails), and the one tile it
  // lies in or kManyTiles.
  bool Place(const raster::DeviceRect& r, uint32_t& tile) const;
  // The last entry is a rectangle fill or run of this colour and these columns.
  bool ContinuesLast(uint32_t colour, const raster::DeviceRect& rect) const;
  // Takes the segments FillRect appended into the open run, and closes it.
  void CloseRun() {
    if (mRunOpen) CloseOpenRun();
  }
  void CloseOpenRun();
  // A line that is not axis-aligned, in device pixels, with half its width.
  void RecordSlantedLine(const IColor& color, float ax, float ay, float bx, float by, float half);
  // Adds a rectangle to the last entry, making it a run if it is not one yet.
  void JoinRun(const raster::DeviceRect& rect);
  // Appends an entry for a rectangle that Place() took, with the tile it gave.
  void Append(Kind kind, uint32_t colour, const raster::DeviceRect& rect, uint32_t ref, bool opaque, uint32_t tile);
  // A rectangle fill, joined to the last entry when it continues its run.
  void RecordFill(const IColor& color, const IRECT& bounds);
  void RecordFill(uint32_t colour, raster::DeviceRect rect, bool opaque);
  // Lists, in every tile with changed pixels, the entries that touch it.
  void GatherChangedTiles(const Frame& frame);
  uint32_t AddCommand(Command&& command);
  bool CoversTile(const raster::DeviceRect& r, int tx, int ty) const {
    return r.x0 <= static_cast<float>(tx * kTileSize) && r.y0 <= static_cast<float>(ty * kTileSize) &&
           r.x1 >= static_cast<float>(std::min((tx + 1) * kTileSize, mBuffer.width)) &&
           r.y1 >= static_cast<float>(std::min((ty + 1) * kTileSize, mBuffer.height));
  }
  // The tiles [tx0, tx1) x [ty0, ty1) that a rectangle meeting the frame touches.
  void TileSpan(const raster::DeviceRect& r, int& tx0, int& ty0, int& tx1, int& ty1) const;
  // Entries equal in kind, colour and rectangle, and, for those that refer to a command, in it.
  bool Same(const Entry& a, const Frame& fa, const Entry& b, const Frame& fb) const {
    static_assert(offsetof(Entry, ref) == 6 * sizeof(uint32_t), "kind, colour and rectangle compare as bytes");
    if (std::memcmp(&a, &b, offsetof(Entry, ref)) != 0) return false;
    return a.kind == Kind::Rect || SameEntry(a, fa, b, fb);
  }
  bool SameEntry(const Entry& a, const Frame& fa, const Entry& b, const Frame& fb) const;
  bool SameCommand(Kind kind, const Command& ca, const Frame& fa, const Command& cb, const Frame& fb) const;
  // The changed pixels of a tile, as a few disjoint rectangles.
  struct TileParts {
    static constexpr int kMax = 8;
    int n = 0;
    raster::PixelRect rects[kMax];
    void Add(raster::PixelRect r);
  };

  // Marks the pixels of the invalidated tiles under a device rectangle as changed.
  void Damage(float x0, float y0, float x1, float y1);
  // Compares this frame's drawing with the previous frame's and marks what differs.
  void DamageDifferences(const Frame& frame, const Frame& previous);
  void PaintTile(size_t t, const raster::PixelRect& clip);
  void CollectRegions();
  std::shared_ptr<const RasterImage> Fitted(const std::shared_ptr<const RasterImage>& source, int w, int h);
  std::shared_ptr<const RasterImage> Composited(const std::shared_ptr<const RasterImage>& base,
                                                const std::shared_ptr<const RasterImage>& over);

  raster::PixelBuffer mBuffer;
  float mBufferScale = 0.0f;
  float mFrameWidth = 0.0f, mFrameHeight = 0.0f;
  int mTilesX = 0, mTilesY = 0;
  std::vector<Tile> mTiles;
  std::vector<uint8_t> mMarked;   // tile inside this frame's invalidated area
  std::vector<uint8_t> mWhole;    // tile repainted whole this frame
  std::vector<TileParts> mChanged;  // parts of each tile rasterised this frame
  Frame mFrames[2];
  int mCurrentFrame = 0;
  int64_t mFrameNumber = 1;  // tiles start at -1: never the previous frame
  bool mRecording = false;
  bool mFullRepaint = true;
  bool mIncremental = true;
  std::vector<IRECT> mPath;
  std::vector<IRECT> mLastBounds;
  std::vector<uint8_t> mDirty;
  std::vector<IPixelRegion> mRegions;
  std::vector<FittedImage> mFittedImages;
  struct CompositeImage {
    uint64_t baseId, overId;
    std::shared_ptr<const RasterImage> image;
    uint64_t lastUse;
  };
  std::vector<CompositeImage> mComposites;
  // The last command, when it is an opaque image on whole pixels: an image drawn right over
  // it on the same pixels is folded into it.
  uint32_t mFoldInto = UINT32_MAX;
  // Fills drawn right over an opaque image at the frame's origin that come back unchanged frame
  // after frame (a scale's ticks over the faceplate) are painted into a copy of the image once,
  // and then take no entries of their own.
  struct LayerFill {
    IColor color;  // as given, so that the same call is known before any arithmetic
    IRECT bounds;
    uint32_t colour;
    raster::DeviceRect rect;
  };
  struct Layer {
    uint64_t baseId = 0;        // the image the fills are drawn over
    std::vector<LayerFill> fills;  // those seen there in the last frame that learnt them
    std::shared_ptr<const RasterImage> image;  // the base with `fills` painted, once they came back
    int64_t builtFrame = 0;
  };
  enum class LayerMode { Off, Absorb, Learn };
  // A fill after the image that Layer may take: true when it is taken.
  bool LayerTakes(const IColor& color, const IRECT& bounds, const raster::DeviceRect& rect, uint32_t colour);
  // Ends the fills after the image, before anything else is recorded.
  void EndLayerFills() {
    if (mLayerMode != LayerMode::Off) FinishLayerFills();
  }
  void FinishLayerFills();
  void BuildLayerImage(const RasterImage& base);
  Layer mLayer;
  LayerMode mLayerMode = LayerMode::Off;
  uint32_t mLayerCommand = UINT32_MAX;  // the image's command in this frame
  size_t mLayerTaken = 0;               // fills taken so far (Absorb)
  std::vector<LayerFill> mLayerSeen;    // fills seen so far (Learn)
  // The last entry, when it is a rectangle fill (or run) that the next fill may continue.
  uint32_t mRunEntry = UINT32_MAX;
  // Set when that entry is a run begun by FillRect: its colour as given and its columns.
  bool mRunOpen = false;
  IColor mRunColour;
  float mRunX0 = 0.0f, mRunX1 = 0.0f;
  // Where FillRect writes the run's next segment, and the end of the room for them.
  raster::DeviceRect* mRunCursor = nullptr;
  raster::DeviceRect* mRunLimit = nullptr;
  uint64_t mFittedClock = 0;
  raster::ImageScratch mScratch;
  IFrameStats mStats;
};

}  // namespace kelvane
