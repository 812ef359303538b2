#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/DrawingList.h"
#include "platform/graphics/IGraphicsTypes.h"
#include "platform/graphics/RecentCache.h"
#include "platform/graphics/TileGrid.h"

namespace kelvane::drawing {

// A logical rectangle in device pixels, its corners in order.
raster::DeviceRect ToDevice(const IRECT& logical, float scale);

// Turns a frame's drawing calls, in logical pixels, into its drawing list in device pixels.
//
// Every call opens through Open(), which counts it and closes the open run; so what one call
// leaves open never leaks into another kind's entries. What a call may leave open for the next is
// the one small state below; only a fill that continues the open run skips the opening.
//
// Two savings ride on that state, each in one place:
// - run joining (JoinRun, FillRect): rectangle fills of one colour and the same columns drawn one
//   after another become one entry whose segments FillRect appends in place, and which the differ
//   compares segment by segment. It buys a sixth to a quarter of an editor frame at scales 1 to 3;
// - image folding (DrawFittedBitmap): an image drawn right over an opaque one on the same whole
//   pixels becomes their composite, made once, so a tile copies one image instead of blending a
//   second. It buys an eighth of an editor frame at scale 1, two fifths at scale 3.
class Recorder {
 public:
  // Recording a frame into `list` (cleared), `scale` device pixels per logical one, over `grid`.
  void StartFrame(DrawingList& list, const TileGrid& grid, float scale, int width, int height, int64_t frame);
  void EndFrame();
  // Calls recorded in the frame.
  int Commands() const { return mCommands; }

  inline void FillRect(const IColor& color, const IRECT& bounds);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, float thickness);
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds);
  void PathClear() { mPath.clear(); }
  void PathRect(const IRECT& bounds) { mPath.push_back(bounds); }
  void PathFill(const IPattern& pattern, const IFillOptions& options);

 private:
  // What the last call leaves open for the next.
  enum class State : uint8_t {
    Plain,  // nothing
    Run,    // the last entry is a run that FillRect extends in place (mRun)
    Image,  // the last command, mImage, is an opaque image on whole pixels: an image drawn
            // right over it on the same pixels is folded into it
  };
  enum class Call { Fill, Other };
  static constexpr uint32_t kNone = UINT32_MAX;

  struct OpenRun {
    IColor colour;  // as given, so that the next segment is known before any arithmetic
    float x0 = 0.0f, x1 = 0.0f;
    // Where FillRect writes the next segment, and the end of the room for them.
    raster::DeviceRect* cursor = nullptr;
    raster::DeviceRect* limit = nullptr;
  };

  // The shared opening of every call: false when nothing is being recorded. With `under`, the
  // opaque image the call may fold into, or kNone.
  bool Open(Call call, uint32_t* under = nullptr);
  void CloseRun() {
    if (mState == State::Run) CloseOpenRun();
  }
  void CloseOpenRun();

  // A rectangle that is not empty and meets the frame (NaN fails), and the one tile it lies in.
  bool Place(const raster::DeviceRect& r, uint32_t& tile) const;
  void Append(Kind kind, uint32_t colour, const raster::DeviceRect& rect, uint32_t ref, bool opaque, uint32_t tile);
  void Record(Kind kind, uint32_t colour, const raster::DeviceRect& rect, uint32_t ref, bool opaque);
  uint32_t AddCommand(Command&& command);
  // A rectangle fill that does not continue the open run.
  void RecordFill(const IColor& color, const IRECT& bounds);
  void RecordFill(uint32_t colour, raster::DeviceRect rect, bool opaque);
  // The last entry is a rectangle fill or run of this colour and these columns.
  bool ContinuesLast(uint32_t colour, const raster::DeviceRect& rect) const;
  void JoinRun(const raster::DeviceRect& rect);
  void RecordSlantedLine(const IColor& color, float ax, float ay, float bx, float by, float half);
  void RecordPathRects(const raster::Paint& paint, bool evenOdd);

  std::shared_ptr<const RasterImage> Fitted(const std::shared_ptr<const RasterImage>& source, int w, int h);
  std::shared_ptr<const RasterImage> Composited(const std::shared_ptr<const RasterImage>& base,
                                                const std::shared_ptr<const RasterImage>& over);

  DrawingList* mList = nullptr;
  const TileGrid* mGrid = nullptr;
  float mScale = 1.0f;
  float mWidth = 0.0f, mHeight = 0.0f;
  int64_t mFrame = 0;
  bool mRecording = false;
  int mCommands = 0;
  std::vector<IRECT> mPath;

  State mState = State::Plain;
  uint32_t mImage = kNone;
  OpenRun mRun;

  struct FittedKey {
    uint64_t sourceId;
    int w, h;
    bool operator==(const FittedKey&) const = default;
  };
  struct CompositeKey {
    uint64_t baseId, overId;
    bool operator==(const CompositeKey&) const = default;
  };
  RecentCache<FittedKey, std::shared_ptr<const RasterImage>, 8> mFittedImages;
  RecentCache<CompositeKey, std::shared_ptr<const RasterImage>, 4> mComposites;
};

// The usual case, the next rectangle of a run: the colour and columns of the open run (open only
// while recording). Equal columns mean L < R, and y1 > y0 means T < B, so the rectangle comes out
// as the slow path would give it.
inline void Recorder::FillRect(const IColor& color, const IRECT& bounds) {
  if (mState == State::Run) {
    if (SameBytes(color, mRun.colour)) {
      const float s = mScale;
      const float x0 = bounds.L * s, x1 = bounds.R * s;
      const float y0 = bounds.T * s, y1 = bounds.B * s;
      if (x0 == mRun.x0 && x1 == mRun.x1 && y1 > y0 && y1 > 0.0f && y0 < mHeight && mRun.cursor != mRun.limit) {
        *mRun.cursor++ = {x0, y0, x1, y1};
        return;
      }
    }
  }
  RecordFill(color, bounds);
}

}  // namespace kelvane::drawing
