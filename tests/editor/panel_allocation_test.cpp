// A frame of the meter panel allocates nothing: every global allocation function is counted
// while the panel draws (into a graphics object that itself keeps nothing).
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include "editor/MeterPanel.h"
#include "platform/graphics/IGraphics.h"
#include "plugin/MeterModel.h"

namespace {

// Counting is limited to the armed stretch, so allocations made by the test framework and by the
// setup do not count.
std::atomic<bool> gArmed{false};
std::atomic<long> gAllocations{0};

// Counts the request before trying it, so failed ones count too. A size of 0 becomes 1 because
// operator new must not return null for it, while malloc(0) may.
void* Allocate(std::size_t size) {
  if (gArmed.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// These replace the allocation functions for the whole program, so allocations inside the panel
// and the standard library's default allocator are seen as well.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// This form must report failure as null, so the exception from Allocate is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// Memory comes from malloc, so each matching delete has to use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kelvane {
namespace {

// Draws nothing and keeps nothing.
class NullGraphics : public IGraphics {
 public:
  NullGraphics() : IGraphics(nullptr, 260, 820) {}
  void FillRect(const IColor&, const IRECT&, const IBlend*) override { ++calls; }
  void DrawLine(const IColor&, float, float, float, float, const IBlend*, float) override { ++calls; }
  void DrawFittedBitmap(const IBitmap&, const IRECT&, const IBlend*) override { ++calls; }
  void PathClear() override { ++calls; }
  void PathRect(const IRECT&) override { ++calls; }
  void PathFill(const IPattern&, const IFillOptions&, const IBlend*) override { ++calls; }
  // Shows that the panel really drew, since a panel that does nothing would allocate nothing
  // either.
  long calls = 0;
};

TEST(PanelAllocation, FramesPressesAndOddReadingsAllocateNothing) {
  MeterModel meter;
  IBitmap faceplate;
  faceplate.mResourceName = "KelvaneFaceplate.png";
  int64_t now = 0;
  MeterPanel panel({0, 0, 260, 820}, &meter, faceplate, faceplate, faceplate, [&now] { return now; });
  NullGraphics g;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {-3.0f, 0.4f, -100.0f, nan, inf, -inf, 3.0e38f, -0.04f};

  gArmed = true;
  for (int frame = 0; frame < 200; ++frame) {
    MeterReadings r;
    // Shifts the values by one field per frame, so over eight frames each field takes all eight,
    // including NaN and the infinities.
    for (int i = 0; i < MeterReadings::kCount; ++i) r[i] = values[(frame + i) % 8];
    meter.publishedReadings.Store(r);
    // Resets fall on frames 10, 60, 110 and 160, float toggles on 20, 90 and 160, so frame 160
    // does both.
    if (frame % 50 == 10) panel.OnMouseDown(130.0f, 777.0f, {});  // Reset
    if (frame % 70 == 20) panel.OnMouseDown(115.0f, 710.0f, {});  // Float
    now += 16000000;
    panel.Draw(g);
  }
  // Disarmed before the checks, which may allocate themselves.
  gArmed = false;
  EXPECT_EQ(gAllocations.load(), 0);
  // Demands more than 300 drawing calls per frame on average.
  EXPECT_GT(g.calls, 200 * 300);
}

}  // namespace
}  // namespace kelvane
