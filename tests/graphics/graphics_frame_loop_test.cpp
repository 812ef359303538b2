// The frame loop: control order, invalidation, change detection and its exactness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "platform/graphics/IPanelControl.h"
#include "tests/graphics/GraphicsTestSupport.h"

namespace kelvane {
namespace {

// Fills its bounds with a colour that the test can change.
class ColourControl : public IControl {
 public:
  ColourControl(const IRECT& bounds, IColor colour) : IControl(bounds), mColour(colour) {}
  void Draw(IGraphics& g) override {
    // Counts the paints, so that a test can tell whether a frame reached this control at all.
    ++draws;
    g.FillRect(mColour, GetRECT());
  }
  void SetColour(IColor c) {
    mColour = c;
    // The new colour alone would go unnoticed: the control has to be marked dirty for the next
    // tick to look at it again.
    SetDirty(false);
  }
  int draws = 0;

 private:
  IColor mColour;
};

TEST(FrameLoop, ThePanelIsInsertedFirstAndControlsDrawInListOrder) {
  IGraphicsOffscreen g(nullptr, 40, 20);
  // Attached before the panel, yet the panel must end up at index 0. This control then moves to
  // index 1, keeping no tag and an empty group.
  g.AttachControl(new ColourControl(IRECT(0, 0, 40, 20), IColor(255, 255, 0, 0)));
  g.AttachPanelBackground(IColor(255, 0, 0, 255));
  g.AttachControl(new ColourControl(IRECT(20, 0, 40, 20), IColor(255, 0, 255, 0)));
  ASSERT_EQ(g.NControls(), 3);
  EXPECT_NE(dynamic_cast<IPanelControl*>(g.GetControl(0)), nullptr);
  EXPECT_EQ(g.GetControl(1)->GetTag(), kNoTag);
  EXPECT_STREQ(g.GetControl(1)->GetGroup(), "");
  g.OnTick();
  // Red here means that the panel was painted below the control attached before it; green at
  // column 30 means that later controls cover earlier ones.
  EXPECT_EQ(g.GetPixel(5, 5), IColor(255, 255, 0, 0));
  EXPECT_EQ(g.GetPixel(30, 5), IColor(255, 0, 255, 0));
}

TEST(FrameLoop, DirtyBoundsGrownByThreeQuartersOfAPixelAreRepainted) {
  // The control ends on a tile boundary; its line spills 0.75 below, into the next row of tiles.
  constexpr int kT = IGraphicsRaster::kTileSize;
  constexpr float kEdge = static_cast<float>(kT);
  IColor colour(255, 255, 255, 255);
  IGraphicsOffscreen g(nullptr, 4 * kT, 4 * kT);
  g.AttachPanelBackground(IColor(255, 0, 0, 0));
  // The callback holds colour by reference, so assigning a new one changes what is drawn but does
  // not mark the control dirty. The line is centred on the tile boundary and covers 0.75 of the
  // rows kT - 1 and kT: 255 * 0.75 = 191.
  auto* spill = new ILambdaControl(IRECT(0, 0, kEdge, kEdge), [&](IGraphics& gr, const IRECT&) {
    gr.DrawLine(colour, 0, kEdge, kEdge, kEdge, nullptr, 1.5f);
  });
  auto* far = new ColourControl(IRECT(2.5f * kEdge, 2.5f * kEdge, 3 * kEdge, 3 * kEdge), IColor(255, 9, 9, 9));
  g.AttachControl(spill);
  g.AttachControl(far);
  g.OnTick();
  EXPECT_EQ(g.GetPixel(10, kT).R, 191);
  const int farDraws = far->draws;

  colour = IColor(255, 0, 255, 0);
  spill->SetDirty(false);
  g.OnTick();
  // The bounds fill exactly one tile. Grown to the right and downwards they reach the next column
  // and the next row, which makes 2 * 2 tiles.
  EXPECT_EQ(g.LastFrameStats().tilesInvalidated, 4);  // the bounds grow past the tile boundary
  // The green must be blended over a freshly painted black panel. Over the old white line some red
  // and blue would remain.
  EXPECT_EQ(g.GetPixel(10, kT), IColor(255, 0, 191, 0));
  EXPECT_EQ(g.GetPixel(10, kT - 1), IColor(255, 0, 191, 0));
  EXPECT_EQ(g.GetPixel(10, kT + 1), IColor(255, 0, 0, 0));
  EXPECT_EQ(far->draws, farDraws);                 // far from the invalidated area: not painted
  EXPECT_EQ(g.LastFrameStats().controlsDrawn, 2);  // the panel under it and the control

  // Nothing dirty: nothing painted, nothing presented.
  const int presented = g.NPresented();
  g.OnTick();
  EXPECT_EQ(g.LastFrameStats().tilesInvalidated, 0);
  EXPECT_EQ(g.NPresented(), presented);
}

// Controls that move and change size between tiles, to neighbours and to far corners: where a
// control was must be repainted, or it stays on screen where nothing draws it any more.
TEST(FrameLoop, ControlsMovedOrResizedAcrossTilesLeaveNothingBehind) {
  constexpr float kT = static_cast<float>(IGraphicsRaster::kTileSize);
  struct Step {
    const char* what;
    IRECT box;
  };
  const Step steps[] = {
      {"inside tile 0", IRECT(10, 10, 40, 30)},
      {"into the next tile", IRECT(kT + 10, 10, kT + 40, 30)},
      {"onto a tile corner", IRECT(kT - 8, kT - 6.5f, kT + 9.3f, kT + 7)},
      {"to the far corner", IRECT(4 * kT - 30, 3 * kT - 20, 4 * kT - 2, 3 * kT - 3)},
      {"grown over four tiles", IRECT(2.5f * kT, 1.5f * kT, 4 * kT - 2, 3 * kT - 3)},
      {"shrunk to a few pixels", IRECT(3.5f * kT, 2.5f * kT, 3.5f * kT + 3, 2.5f * kT + 2)},
      {"back to the first tile", IRECT(0.5f, 0.5f, 12.25f, 9.75f)},
      {"widened along the top row", IRECT(0.5f, 0.5f, 4 * kT - 0.5f, 9.75f)},
  };
  for (float scale : {1.0f, 1.5f}) {
    IGraphicsOffscreen incremental(nullptr, 4 * IGraphicsRaster::kTileSize, 3 * IGraphicsRaster::kTileSize, 60, scale);
    IGraphicsOffscreen full(nullptr, 4 * IGraphicsRaster::kTileSize, 3 * IGraphicsRaster::kTileSize, 60, scale);
    full.SetIncremental(false);
    ColourControl* boxes[2] = {};
    IGraphicsOffscreen* both[2] = {&incremental, &full};
    for (int k = 0; k < 2; ++k) {
      both[k]->AttachPanelBackground(IColor(255, 8, 10, 12));
      boxes[k] = new ColourControl(steps[0].box, IColor(255, 240, 60, 20));
      both[k]->AttachControl(boxes[k]);
      // A still control elsewhere keeps the frame from being all new.
      both[k]->AttachControl(
          new ColourControl(IRECT(kT + 50, 2 * kT + 40, kT + 70, 2 * kT + 60), IColor(255, 0, 200, 0)));
      both[k]->OnTick();
    }
    for (const Step& step : steps) {
      for (ColourControl* box : boxes) box->SetRECT(step.box);
      incremental.OnTick();
      full.OnTick();
      const size_t count = static_cast<size_t>(full.FrameWidth()) * full.FrameHeight();
      ASSERT_EQ(std::memcmp(incremental.FramePixels(), full.FramePixels(), count * sizeof(uint32_t)), 0)
          << "scale " << scale << ", " << step.what;
    }
  }
}

// Always dirty, like the meter panel: repaints its whole area at every tick.
class BusyPanel : public IControl {
 public:
  explicit BusyPanel(const IRECT& bounds) : IControl(bounds) {}
  // Every tick therefore invalidates the whole panel, and only the comparison with the last
  // drawing can save work. A change of barTop needs no SetDirty().
  bool IsDirty() override { return true; }
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 20, 20, 20), GetRECT());
    for (int i = 0; i < 20; ++i) {
      const float x = 10.0f + static_cast<float>(i) * 9.0f;
      g.FillRect(IColor(255, 200, 100, 0), IRECT(x, 10, x + 4.5f, 15.3f));
    }
    g.FillRect(IColor(255, 0, 200, 255), IRECT(100.3f, barTop, 108.6f, 150));
  }
  float barTop = 100.0f;
};

TEST(FrameLoop, UnchangedTilesAreNeitherRasterisedNorPresented) {
  IGraphicsOffscreen g(nullptr, 260, 200, 60, 2.0f);
  auto* panel = new BusyPanel(g.GetBounds());
  g.AttachControl(panel);
  g.OnTick();
  const int allTiles = g.LastFrameStats().tilesPainted;
  EXPECT_EQ(allTiles, g.LastFrameStats().tilesInvalidated);

  g.OnTick();
  // Invalidated tiles are those looked at, painted tiles those whose drawing differs. An identical
  // second frame must have all of the first kind and none of the second.
  EXPECT_EQ(g.LastFrameStats().tilesInvalidated, allTiles);
  EXPECT_EQ(g.LastFrameStats().tilesPainted, 0);
  EXPECT_EQ(g.LastFrameStats().regions, 0);

  panel->barTop = 96.0f;  // device rows 192..200: one row of tiles at x 200..218
  g.OnTick();
  EXPECT_EQ(g.LastFrameStats().tilesPainted, 1);
  ASSERT_EQ(g.LastRegions().size(), 1u);
  const IPixelRegion& r = g.LastRegions()[0];
  // Only the pixels under the bar's old and new extent: x 200.6..217.2, y 192..200.
  EXPECT_EQ(r.x, 200);
  // Partly covered columns belong to the region: 200.6 goes down to 200 and 217.2 up to 218, which
  // makes 18. The bar's bottom at 150 did not move, so only the rows between the old and the new
  // top are handed over.
  EXPECT_EQ(r.w, 18);
  EXPECT_EQ(r.y, 192);
  EXPECT_EQ(r.h, 8);
  EXPECT_EQ(g.GetPixel(210, 194), IColor(255, 0, 200, 255));
}

TEST(FrameLoop, TheScaleIsReadAgainAtEveryTick) {
  IGraphicsOffscreen g(nullptr, 50, 30, 60, 1.0f);
  g.AttachControl(new ColourControl(IRECT(10, 10, 20, 20), IColor(255, 255, 0, 0)));
  g.OnTick();
  EXPECT_EQ(g.FrameWidth(), 50);
  // The control is not touched: the tick itself must notice the new scale, resize the frame and
  // draw everything again.
  g.SetBackEndScale(1.5f);
  g.OnTick();
  EXPECT_FLOAT_EQ(g.GetScreenScale(), 1.5f);
  EXPECT_EQ(g.FrameWidth(), 75);
  EXPECT_EQ(g.FrameHeight(), 45);
  // The square from 10 to 20 now covers the device pixels 15 to 30, so 16 is inside and 14
  // outside. No panel is attached, hence the alpha of 0 there.
  EXPECT_EQ(g.GetPixel(16, 16), IColor(255, 255, 0, 0));
  EXPECT_EQ(g.GetPixel(14, 16).A, 0);
}

TEST(FrameLoop, AScaleSetByTheFrameworkSticksUntilTheBackEndReportsAnother) {
  // A host's content scale arrives through SetScreenScale(); later ticks must not undo it.
  IGraphicsOffscreen g(nullptr, 50, 30, 60, 1.0f);
  g.AttachControl(new ColourControl(IRECT(10, 10, 20, 20), IColor(255, 255, 0, 0)));
  g.OnTick();
  g.SetScreenScale(2.0f);
  // The back end still reports 1.0 at each of these ticks. A loop that compared this with the
  // current scale, not with the last report, would go back to a width of 50.
  for (int tick = 0; tick < 3; ++tick) {
    g.OnTick();
    EXPECT_FLOAT_EQ(g.GetScreenScale(), 2.0f);
    EXPECT_EQ(g.FrameWidth(), 100);
  }
  EXPECT_EQ(g.GetPixel(30, 30), IColor(255, 255, 0, 0));
  // A report that differs from the one before wins over the framework's scale, and the framework
  // can set its own again afterwards: 75, then 150.
  g.SetBackEndScale(1.5f);
  g.OnTick();
  EXPECT_EQ(g.FrameWidth(), 75);
  g.SetScreenScale(3.0f);
  g.OnTick();
  g.OnTick();
  EXPECT_EQ(g.FrameWidth(), 150);
}

TEST(FrameLoop, AbsurdScalesAreLimited) {
  IGraphicsOffscreen g(nullptr, 50, 30, 60, 1.0f);
  g.AttachControl(new ColourControl(IRECT(10, 10, 20, 20), IColor(255, 255, 0, 0)));
  struct Case {
    float scale;
    int width;
  };
  // A width of 400 is 8 times 50, the upper limit, which holds for infinity too. Unlimited, 0.01
  // would leave a frame less than a pixel wide. The last case shows that an ordinary scale is
  // taken as it is after the extreme ones.
  const Case cases[] = {{1e9f, 400}, {std::numeric_limits<float>::infinity(), 400}, {0.01f, 13}, {2.0f, 100}};
  for (const Case& c : cases) {
    g.SetBackEndScale(c.scale);
    g.OnTick();
    EXPECT_EQ(g.FrameWidth(), c.width) << c.scale;
  }
}

// Presses and double clicks have separate counters, so a double click delivered as a second press
// would show as presses == 2.
class ClickCounter : public IControl {
 public:
  using IControl::IControl;
  void Draw(IGraphics&) override {}
  void OnMouseDown(float, float, const IMouseMod&) override { ++presses; }
  void OnMouseDblClick(float, float, const IMouseMod&) override { ++doubles; }
  int presses = 0, doubles = 0;
};

TEST(FrameLoop, PressesGoToTheTopmostControlAndDoubleClicksStayDoubleClicks) {
  IGraphicsOffscreen g(nullptr, 100, 100);
  auto* below = new ClickCounter(IRECT(0, 0, 100, 100));
  auto* above = new ClickCounter(IRECT(10, 10, 20, 20));
  g.AttachControl(below);
  g.AttachControl(above);
  // The point (15, 15) lies in both controls and goes to the one attached last; (50, 50) lies only
  // in the lower one.
  g.OnMouseDown(15, 15, {});
  g.OnMouseDblClick(15, 15, {});
  g.OnMouseDown(50, 50, {});
  EXPECT_EQ(above->presses, 1);
  EXPECT_EQ(above->doubles, 1);
  EXPECT_EQ(below->presses, 1);
  EXPECT_EQ(below->doubles, 0);
}

// ---- Incremental frames against full repaints -------------------------------------------

struct Assets {
  IBitmap opaque, overlay;
};

// Draws a random handful of primitives inside its bounds, decided by (id, state).
class RandomControl : public IControl {
 public:
  // One state for each item, all starting at 0. There must be at least one item, because Change()
  // takes a remainder by their number.
  RandomControl(const IRECT& bounds, int id, const Assets& assets, bool alwaysDirty, int items)
      : IControl(bounds), mId(id), mAssets(assets), mAlwaysDirty(alwaysDirty), mStates(items, 0) {}

  bool IsDirty() override { return mAlwaysDirty || IControl::IsDirty(); }

  void Change(std::mt19937& rng) {
    // Only one item gets a new state, so the rest of the control's drawing stays the same and
    // change detection has something to keep.
    mStates[rng() % mStates.size()]++;
    SetDirty(false);
  }

  void Draw(IGraphics& g) override {
    const IRECT b = GetRECT();
    for (size_t item = 0; item < mStates.size(); ++item) {
      // The seed depends only on the control, the item and its state. Drawing twice without a
      // change gives the same primitives, and a changed item does not disturb the random numbers
      // of the ones after it. Random numbers carried over between calls would make two scenes
      // differ through no fault of the frame loop.
      std::mt19937 rng(static_cast<unsigned>(mId * 100003 + item * 131 + mStates[item] * 7));
      std::uniform_real_distribution<float> fx(b.L, b.R), fy(b.T, b.B), unit(0.0f, 1.0f);
      auto colour = [&] {
        // The order in which these arguments are evaluated is up to the compiler, so colours may
        // differ between builds. Both scenes run the same code, and only their agreement matters.
        return IColor(static_cast<int>(rng() % 2 ? 255 : rng() % 256), static_cast<int>(rng() % 256),
                      static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
      };
      // Items are small next to the control, as on a faceplate.
      const float reach = std::min(b.W(), b.H()) * 0.2f + 2.0f;
      const float cx = fx(rng), cy = fy(rng);
      std::uniform_real_distribution<float> dx(-reach, reach);
      // Points are clamped to the control's bounds, because a control that draws far outside them
      // would paint where nothing was invalidated.
      auto px = [&] { return std::clamp(cx + dx(rng), b.L, b.R); };
      auto py = [&] { return std::clamp(cy + dx(rng), b.T, b.B); };
      auto rect = [&] {
        float x0 = px(), x1 = px(), y0 = py(), y1 = py();
        return IRECT(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
      };
      switch (rng() % 7) {
        case 0:
        case 1: g.FillRect(colour(), rect()); break;
        case 2: {
          // The thickness is at most 1.5, so a line lying on the edge of the bounds spills no more
          // than 0.75.
          const float t = 0.3f + unit(rng) * 1.2f;  // half of it stays within the growth
          g.DrawLine(colour(), px(), py(), px(), py(), nullptr, t);
          break;
        }
        case 3: {
          const IRECT r = rect();
          IPattern p = IPattern::CreateLinearGradient(r.L, r.T, unit(rng) * r.R, r.B, {});
          // Two to six stops at random offsets, in no order, so sorting and close neighbours are
          // exercised too.
          const int stops = 2 + static_cast<int>(rng() % 5);
          for (int s = 0; s < stops; ++s) p.AddStop(colour(), unit(rng));
          g.PathClear();
          g.PathRect(r);
          g.PathFill(p);
          break;
        }
        case 4:
          g.PathClear();
          g.PathRect(rect());
          g.PathRect(rect());
          // The two rectangles often overlap, and there the two fill rules differ: winding fills
          // the common part, even-odd leaves it out.
          g.PathFill(colour(), {rng() % 2 ? EFillRule::Winding : EFillRule::EvenOdd, false});
          break;
        case 5: {
          // Whole logical pixels (whole device pixels at integer scales) or anywhere.
          IRECT r = rect();
          if (rng() % 2)
            r = IRECT(std::ceil(r.L), std::ceil(r.T), std::floor(r.R) + 1, std::floor(r.B) + 1).Intersect(b);
          g.DrawFittedBitmap(rng() % 2 ? mAssets.opaque : mAssets.overlay, r);
          break;
        }
        default:
          g.FillRect(colour(), IRECT(std::floor(px()), std::floor(py()), std::floor(px()) + 3, std::floor(py()) + 2));
          break;
      }
    }
  }

 private:
  int mId;
  // A reference into the Scene that owns the bitmaps. The overlay's callback holds the Scene's
  // address as well, so a Scene must stay where it was built.
  const Assets& mAssets;
  bool mAlwaysDirty;
  std::vector<int> mStates;
};

// A graphics object with its controls, built entirely from a seed. Two scenes with the same seed
// hold the same controls and differ only in whether frames are incremental.
struct Scene {
  std::unique_ptr<IGraphicsOffscreen> g;
  Assets assets;
  std::vector<RandomControl*> controls;

  Scene(bool incremental, unsigned seed) {
    g = std::make_unique<IGraphicsOffscreen>(nullptr, 210, 150, 60, 1.0f);
    g->SetIncremental(incremental);
    // Static, so the images are encoded once and shared by all the scenes.
    static const auto opaquePng =
        testing::MakePng(45, 30, [](int x, int y) { return IColor(255, x * 5, y * 8, (x * y) % 256); });
    static const auto overlayPng = testing::MakePng(63, 45, [](int x, int y) {
      // Two of every three diagonal bands are fully clear; the others have alphas from 40 to 226.
      return (x / 4 + y / 4) % 3 ? IColor(0, 0, 0, 0) : IColor(40 + (x * 3) % 200, 250, 250, 200);
    });
    assets.opaque = g->LoadBitmap("random-opaque.png", opaquePng.data(), static_cast<int>(opaquePng.size()));
    assets.overlay = g->LoadBitmap("random-overlay.png", overlayPng.data(), static_cast<int>(overlayPng.size()));
    g->AttachPanelBackground(IColor(255, 8, 10, 12));
    // One always-dirty control over everything, then smaller ones that change now and then.
    controls.push_back(new RandomControl(g->GetBounds(), 0, assets, true, 30));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0.0f, 180.0f), y(0.0f, 120.0f), size(3.0f, 60.0f);
    for (int i = 1; i < 12; ++i) {
      const float l = x(rng), t = y(rng);
      // With a corner up to (180, 120) and sides up to 60, some controls hang over the edge of the
      // 210 by 150 frame and have to be clipped.
      controls.push_back(new RandomControl(IRECT(l, t, l + size(rng), t + size(rng)), i, assets, false, 6));
    }
    for (RandomControl* c : controls) g->AttachControl(c);
    // A full-size overlay that never changes, like the faceplate's.
    g->AttachControl(new ILambdaControl(
        g->GetBounds(), [this](IGraphics& gr, const IRECT& b) { gr.DrawFittedBitmap(assets.overlay, b); }));
  }
};

TEST(FrameLoop, IncrementalFramesEqualFullRepaintsOverRandomFrames) {
  const float scales[] = {1.0f, 1.5f, 2.0f, 1.25f, 3.0f};
  for (unsigned seed : {1u, 2u, 3u}) {
    Scene incremental(true, seed), full(false, seed);
    std::mt19937 rng(seed * 977);
    double painted = 0, shown = 0;
    for (int frame = 0; frame < 60; ++frame) {
      if (frame % 12 == 0) {
        const float s = scales[(frame / 12 + seed) % 5];
        incremental.g->SetBackEndScale(s);
        full.g->SetBackEndScale(s);
      }
      // The same changes in both: a few items of the busy control, some small controls,
      // and now and then a control that moves.
      const unsigned changeSeed = static_cast<unsigned>(rng());
      for (Scene* scene : {&incremental, &full}) {
        std::mt19937 change(changeSeed);
        const int n = static_cast<int>(change() % 4);
        for (int k = 0; k < n; ++k) scene->controls[0]->Change(change);
        for (size_t c = 1; c < scene->controls.size(); ++c) {
          if (change() % 5 == 0) scene->controls[c]->Change(change);
        }
        if (change() % 7 == 0) {
          // A nudge within its tile, or a jump anywhere in the frame with a new size, often
          // to tiles far from the old ones.
          RandomControl* moved = scene->controls[1 + change() % (scene->controls.size() - 1)];
          const IRECT r = moved->GetRECT();
          if (change() % 2) {
            const float dx = static_cast<float>(change() % 21) - 10.0f;
            moved->SetRECT(IRECT(r.L + dx, r.T, r.R + dx, r.B));
          } else {
            const float l = static_cast<float>(change() % 1800) * 0.1f, t = static_cast<float>(change() % 1200) * 0.1f;
            const float w = 3.0f + static_cast<float>(change() % 570) * 0.1f;
            const float h = 3.0f + static_cast<float>(change() % 570) * 0.1f;
            moved->SetRECT(IRECT(l, t, l + w, t + h));
          }
        }
      }
      const std::vector<uint32_t> before(
          incremental.g->FramePixels(),
          incremental.g->FramePixels() +
              static_cast<size_t>(incremental.g->FrameWidth()) * incremental.g->FrameHeight());
      incremental.g->OnTick();
      full.g->OnTick();
      // Every pixel that changed lies in a region handed to the back end.
      if (before.size() == static_cast<size_t>(incremental.g->FrameWidth()) * incremental.g->FrameHeight()) {
        const int w = incremental.g->FrameWidth();
        for (size_t i = 0; i < before.size(); ++i) {
          if (before[i] == incremental.g->FramePixels()[i]) continue;
          const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
          bool presented = false;
          for (const IPixelRegion& r : incremental.g->LastRegions()) {
            presented = presented || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
          }
          ASSERT_TRUE(presented) << "seed " << seed << " frame " << frame << " pixel " << x << "," << y;
        }
      }
      painted += static_cast<double>(incremental.g->LastFrameStats().pixelsPainted);
      shown += static_cast<double>(incremental.g->FrameWidth()) * incremental.g->FrameHeight();
      ASSERT_EQ(incremental.g->FrameWidth(), full.g->FrameWidth());
      ASSERT_EQ(incremental.g->FrameHeight(), full.g->FrameHeight());
      const size_t count = static_cast<size_t>(full.g->FrameWidth()) * full.g->FrameHeight();
      const uint32_t* a = incremental.g->FramePixels();
      const uint32_t* b = full.g->FramePixels();
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(a[i], b[i]) << "seed " << seed << " frame " << frame << " pixel " << i % full.g->FrameWidth() << ","
                              << i / full.g->FrameWidth();
      }
    }
    // The check means something only if most pixels were left alone.
    EXPECT_LT(painted, shown / 2) << "seed " << seed;
  }
}

// Bars drawn as many same-coloured segments, like the meter's: the segments that rise or fall
// between frames, sometimes by dozens at once, a hold marker drawn right after them, strips
// whose ends move, and translucent segments over each other.
class SegmentedBars : public IControl {
 public:
  explicit SegmentedBars(const IRECT& bounds) : IControl(bounds) {}
  bool IsDirty() override { return true; }
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 20, 24, 28), GetRECT());
    for (int bar = 0; bar < 3; ++bar) {
      const float x = 12.0f + static_cast<float>(bar) * 31.3f;
      // Segments are stacked upwards from y = 290 in steps of 1.65. Each is 1.5 high, so
      // neighbours can share a partly covered row of pixels, where the order of blending counts.
      float l = 290.0f;
      for (int k = 0; k < levels[bar]; ++k) {
        const IColor c =
            k < 60 ? IColor(255, 240, 240, 220) : (k < 90 ? IColor(255, 250, 220, 160) : IColor(170, 255, 160, 20));
        g.FillRect(c, IRECT(x + 0.7f, l, x + 17.3f, l + 1.5f));
        l += -1.65f;
      }
      // Drawn after the bar's segments, so its place in the drawing list shifts whenever the level
      // changes, even if the marker stays where it is.
      g.FillRect(IColor(255, 255, 50, 40), IRECT(x + 0.2f, holds[bar], x + 17.8f, holds[bar] + 2.4f));
      // The top is fixed and only the bottom moves, so the damage can be limited to the stretch
      // between the old and the new end.
      g.FillRect(IColor(255, 40, 230, 250), IRECT(x + 19.25f, 20.3f, x + 20.0f, 20.3f + strips[bar]));
    }
  }
  int levels[3] = {100, 40, 150};
  float holds[3] = {100.0f, 200.0f, 50.0f};
  float strips[3] = {80.0f, 10.0f, 200.0f};
};

TEST(FrameLoop, SegmentedBarsRepaintOnlyWhereTheyMovedAndMatchFullRepaints) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    IGraphicsOffscreen incremental(nullptr, 110, 300, 60, scale), full(nullptr, 110, 300, 60, scale);
    full.SetIncremental(false);
    auto* a = new SegmentedBars(incremental.GetBounds());
    auto* b = new SegmentedBars(full.GetBounds());
    incremental.AttachControl(a);
    full.AttachControl(b);
    std::mt19937 rng(static_cast<unsigned>(scale * 100));
    double painted = 0.0;
    for (int frame = 0; frame < 80; ++frame) {
      for (int bar = 0; bar < 3; ++bar) {
        // Mostly small steps, now and then a jump of dozens of segments up or down.
        const int step = frame % 9 == 4 ? static_cast<int>(rng() % 121) - 60 : static_cast<int>(rng() % 7) - 3;
        // At 170 segments the topmost begins at 290 - 169 * 1.65 = 11.15, still inside the frame.
        const int level = std::clamp(a->levels[bar] + step, 0, 170);
        const float hold = 10.0f + static_cast<float>(rng() % 2600) * 0.1f;
        const float strip = static_cast<float>(rng() % 2400) * 0.1f;
        for (SegmentedBars* bars : {a, b}) {
          bars->levels[bar] = level;
          bars->holds[bar] = hold;
          bars->strips[bar] = strip;
        }
      }
      incremental.OnTick();
      full.OnTick();
      // The first frame has nothing to compare with and is painted whole. Leaving it out gives the
      // 79 frames of the average below.
      if (frame > 0) painted += static_cast<double>(incremental.LastFrameStats().pixelsPainted);
      const size_t count = static_cast<size_t>(full.FrameWidth()) * full.FrameHeight();
      ASSERT_EQ(std::memcmp(incremental.FramePixels(), full.FramePixels(), count * sizeof(uint32_t)), 0)
          << "scale " << scale << " frame " << frame;
    }
    // What moved is a small part of the frame: the segments added or taken away, the markers and
    // the strips' ends.
    const double frameArea = static_cast<double>(incremental.FrameWidth()) * incremental.FrameHeight();
    EXPECT_LT(painted / 79.0, frameArea * 0.35) << "scale " << scale;
  }
}

// A scale's ticks over the faceplate: fills drawn right over an opaque image that stay the same
// for many frames, then one of them changes, then the image itself. Every frame must equal a
// rendering from scratch, whatever the graphics object kept from the frames before.
class TicksOverAnImage : public IControl {
 public:
  TicksOverAnImage(const IRECT& bounds, const IBitmap& a, const IBitmap& b) : IControl(bounds), mA(a), mB(b) {}
  bool IsDirty() override { return true; }
  void Draw(IGraphics& g) override {
    g.DrawFittedBitmap(useB ? mB : mA, GetRECT());
    for (int k = 0; k < 40; ++k) {
      // The shift applies to the one tick whose index equals moved; -1 matches none. The last tick
      // lies at about 116.4, inside the 120 rows of the image.
      const float y = 3.3f + static_cast<float>(k) * 2.9f + (k == moved ? shift : 0.0f);
      // Every third tick is translucent, so a kept copy has to hold it already blended with the
      // image below.
      const IColor c = k % 3 ? IColor(255, 212, 223, 220) : IColor(150, 244, 247, 246);
      g.FillRect(c, IRECT(k % 2 ? 40.6f : 10.2f, y, k % 2 ? 44.2f : 12.8f, y + (k % 3 ? 1.05f : 1.25f)));
    }
    // Drawn after all the ticks, so its movement from frame to frame leaves the image and the
    // ticks below it an unchanged beginning of the list.
    g.FillRect(IColor(255, 60, 230, 80), IRECT(20.0f + marker, 60.0f, 23.5f + marker, 64.0f));  // moves
    g.DrawLine(IColor(255, 255, 255, 255), 5.0f, 100.0f, 50.0f, 100.0f, nullptr, 1.18f);
  }
  bool useB = false;
  int moved = -1;
  float shift = 0.0f, marker = 0.0f;

 private:
  IBitmap mA, mB;
};

TEST(FrameLoop, FillsOverAnImageMatchARenderingFromScratch) {
  const auto pngA = testing::MakePng(60, 120, [](int x, int y) { return IColor(255, x * 4, y * 2, (x * y) % 256); });
  const auto pngB = testing::MakePng(60, 120, [](int x, int y) { return IColor(255, 200 - x, 90, y); });
  for (float scale : {1.0f, 2.0f}) {
    auto make = [&](IGraphicsOffscreen& g) {
      const IBitmap a = g.LoadBitmap("ticks-a.png", pngA.data(), static_cast<int>(pngA.size()));
      const IBitmap b = g.LoadBitmap("ticks-b.png", pngB.data(), static_cast<int>(pngB.size()));
      auto* control = new TicksOverAnImage(g.GetBounds(), a, b);
      g.AttachControl(control);
      return control;
    };
    IGraphicsOffscreen kept(nullptr, 60, 120, 60, scale);
    TicksOverAnImage* control = make(kept);
    for (int frame = 0; frame < 90; ++frame) {
      control->marker = static_cast<float>(frame % 7) * 1.3f;
      if (frame == 20) control->moved = 30, control->shift = 0.4f;  // late in the list
      if (frame == 35) control->moved = 3, control->shift = 0.6f;   // early in the list
      if (frame == 50) control->useB = true;
      if (frame == 70) control->moved = -1;
      kept.OnTick();
      IGraphicsOffscreen fresh(nullptr, 60, 120, 60, scale);
      TicksOverAnImage* again = make(fresh);
      again->useB = control->useB;
      again->moved = control->moved;
      again->shift = control->shift;
      again->marker = control->marker;
      fresh.OnTick();
      const size_t count = static_cast<size_t>(kept.FrameWidth()) * kept.FrameHeight();
      ASSERT_EQ(std::memcmp(kept.FramePixels(), fresh.FramePixels(), count * sizeof(uint32_t)), 0)
          << "scale " << scale << " frame " << frame;
    }
  }
}

}  // namespace
}  // namespace kelvane
