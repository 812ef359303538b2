// Frames of an editor that keeps repainting allocate nothing once warmed up.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "tests/graphics/GraphicsTestSupport.h"

namespace {
// Shared by the replaced operator new and the test, and atomic because other threads may allocate
// too.
std::atomic<long> gAllocations{0};
}

// Counting replacements of the global allocation functions, backed by malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  // Relaxed order is enough, since the counter guards no other data.
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A request for zero bytes asks malloc for one, because malloc(0) may return null and that would
  // be taken for a failure.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kelvane {
namespace {

// Always dirty, draws a faceplate-like image, an overlay, bars that move and a gradient.
class MovingPanel : public IControl {
 public:
  MovingPanel(const IRECT& bounds, IBitmap face, IBitmap overlay)
      : IControl(bounds), mFace(std::move(face)), mOverlay(std::move(overlay)) {}
  bool IsDirty() override { return true; }
  void Draw(IGraphics& g) override {
    g.DrawFittedBitmap(mFace, GetRECT());
    g.DrawFittedBitmap(mOverlay, GetRECT());
    // The height swings between 10 and 30, so the number of bars changes from frame to frame.
    const float top = 20.0f + 10.0f * std::sin(static_cast<float>(frame) * 0.3f);
    // Bars 1.5 high every 1.65 leave gaps of 0.15. A top of 10 gives 49 bars and a top of 30 gives
    // 37.
    for (float y = 90.0f; y >= top; y -= 1.65f) g.FillRect(IColor(255, 250, 200, 20), IRECT(10, y, 30, y + 1.5f));
    g.DrawLine(IColor(255, 255, 255, 255), 40, top, 60, 90, nullptr, 1.18f);
    g.PathClear();
    g.PathRect(IRECT(70, top, 80, 90));
    g.PathFill(IPattern::CreateLinearGradient(
        70, top, 70, 90,
        {{IColor(255, 0, 0, 255), 0.0f}, {IColor(255, 0, 255, 0), 0.5f}, {IColor(255, 255, 0, 0), 1.0f}}));
  }
  int frame = 0;

 private:
  IBitmap mFace, mOverlay;
};

TEST(SteadyState, RepaintingFramesAllocateNothing) {
  const auto face = testing::MakePng(300, 300, [](int x, int y) { return IColor(255, x % 256, y % 256, 30); });
  const auto overlay =
      testing::MakePng(300, 300, [](int x, int) { return x % 10 ? IColor(0, 0, 0, 0) : IColor(90, 255, 255, 255); });
  // The panel is 100, 150 and 300 pixels wide at these scales, so the 300-pixel images are reduced
  // twice and then drawn at their own size.
  for (float scale : {1.0f, 1.5f, 3.0f}) {
    IGraphicsOffscreen g(nullptr, 100, 100, 60, scale);
    const IBitmap a = g.LoadBitmap("steady-face.png", face.data(), static_cast<int>(face.size()));
    const IBitmap b = g.LoadBitmap("steady-overlay.png", overlay.data(), static_cast<int>(overlay.size()));
    g.AttachPanelBackground(IColor(255, 8, 10, 12));
    auto* panel = new MovingPanel(g.GetBounds(), a, b);
    g.AttachControl(panel);
    // Warm-up: a swing takes about 21 frames (2π / 0.3), so 40 frames pass through nearly two and
    // reach the highest bars before counting starts.
    for (int i = 0; i < 40; ++i) {
      ++panel->frame;
      g.OnTick();
    }
    // Read after the warm-up, and nothing but ticks may run until the second read, since an
    // allocation by the test itself would count too.
    const long before = gAllocations.load();
    for (int i = 0; i < 100; ++i) {
      ++panel->frame;
      g.OnTick();
    }
    EXPECT_EQ(gAllocations.load() - before, 0) << "scale " << scale;
  }
}

}  // namespace
}  // namespace kelvane
