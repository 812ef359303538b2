// Loading bitmaps from memory: the process-wide cache, the extension rule, bad bytes, scales.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/graphics/APIBitmap.h"
#include "tests/graphics/GraphicsTestSupport.h"

namespace kelvane {
namespace {

// Encoded once, on the first call, and shared by the tests as a reference that stays valid until
// the program ends. The largest channel values, 29 * 8 = 232 and 11 * 20 = 220, still fit a byte,
// so no colour wraps.
const std::vector<uint8_t>& SmallPng() {
  static const std::vector<uint8_t> png =
      testing::MakePng(30, 12, [](int x, int y) { return IColor(255, x * 8, y * 20, 90); });
  return png;
}

TEST(Bitmaps, TheCacheIsSharedByEveryGraphicsObjectAndKeyedByNameAndScale) {
  const auto& png = SmallPng();
  IGraphicsOffscreen first(nullptr, 100, 100, 60, 1.0f);
  IGraphicsOffscreen second(nullptr, 100, 100, 60, 2.0f);
  const IBitmap a = first.LoadBitmap("shared.png", png.data(), static_cast<int>(png.size()));
  // The last argument asks for scale 1 outright, overriding this object's own scale of 2, so the
  // lookup meets the entry that `first` made.
  const IBitmap b = second.LoadBitmap("shared.png", png.data(), static_cast<int>(png.size()), 1, false, 1);
  const IBitmap c = second.LoadBitmap("shared.png", png.data(), static_cast<int>(png.size()));  // scale 2
  ASSERT_TRUE(a.IsValid());
  // Comparing addresses proves one shared object; two equal decodes would fail here.
  EXPECT_EQ(a.GetAPIBitmap(), b.GetAPIBitmap());
  EXPECT_NE(a.GetAPIBitmap(), c.GetAPIBitmap());
  EXPECT_EQ(c.W(), 30);  // logical size stays the image's
  EXPECT_EQ(a.W(), 30);
  EXPECT_EQ(a.H(), 12);
  EXPECT_EQ(a.N(), 1);
  EXPECT_EQ(a.GetResourceName(), "shared.png");
  // The cached entry is found by name: other bytes under the same name are not decoded again.
  const uint8_t junk[4] = {1, 2, 3, 4};
  const IBitmap again = first.LoadBitmap("shared.png", junk, 4);
  EXPECT_EQ(again.GetAPIBitmap(), a.GetAPIBitmap());
}

TEST(Bitmaps, OpeningManyEditorsDoesNotGrowTheCache) {
  const auto& png = SmallPng();
  { IGraphicsOffscreen(nullptr, 10, 10).LoadBitmap("many.png", png.data(), static_cast<int>(png.size())); }
  // The baseline is taken after a first load, so the entry for this name is already counted. Other
  // tests fill the same process-wide cache, which is why only the difference is checked and not an
  // absolute figure.
  const size_t bytes = bitmap_cache::MemoryBytes();
  const int entries = bitmap_cache::NEntries();
  for (int i = 0; i < 200; ++i) {
    IGraphicsOffscreen g(nullptr, 10, 10);
    g.LoadBitmap("many.png", png.data(), static_cast<int>(png.size()));
  }
  EXPECT_EQ(bitmap_cache::MemoryBytes(), bytes);
  EXPECT_EQ(bitmap_cache::NEntries(), entries);
}

TEST(Bitmaps, RecordsKeepTheirImageAfterTheCacheIsCleared) {
  const auto& png = SmallPng();
  IGraphicsOffscreen g(nullptr, 10, 10);
  const IBitmap kept = g.LoadBitmap("kept.png", png.data(), static_cast<int>(png.size()));
  // Clearing drops the cache's hold on the image, so from here `kept` alone must keep it alive. It
  // empties the cache for the whole process, so a test that needs an entry has to load it itself.
  bitmap_cache::Clear();
  ASSERT_TRUE(kept.IsValid());
  EXPECT_EQ(kept.GetAPIBitmap()->image->width, 30);
}

TEST(Bitmaps, OnlyNamesWithAnImageExtensionLoad) {
  struct Case {
    const char* name;
    bool loads;
  };
  // Only the text after the last dot counts, and it has to contain a known extension in either
  // case: "xpngx" passes, "g.png.txt" ends in "txt", and the last dot of "dir.v2/picture" sits in
  // the directory part.
  const Case cases[] = {
      {"a.png", true},   {"b.PNG", true},  {"c.jpg", true},           {"d.JPEG", true},
      {"e.xpngx", true}, {"f.bmp", false}, {"noextension", false},    {"g.png.txt", false},
      {"h.", false},     {"png", false},   {"dir.v2/picture", false},
  };
  const auto& png = SmallPng();
  IGraphicsOffscreen g(nullptr, 10, 10);
  for (const Case& c : cases) {
    const IBitmap b = g.LoadBitmap(c.name, png.data(), static_cast<int>(png.size()));
    // The bytes are the same good PNG each time, so the name alone decides the result, even for
    // the .jpg names.
    EXPECT_EQ(b.IsValid(), c.loads) << c.name;
    EXPECT_EQ(b.GetResourceName(), c.name);
  }
}

TEST(Bitmaps, UndecodableBytesGiveAnEmptyImageThatDrawsNothing) {
  const uint8_t junk[16] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Filled by the draw callback, which has already run when the constructor of `shot` returns,
  // because that constructor ticks once.
  IBitmap empty, missing;
  testing::OneShot shot(2.0f, [&](IGraphics& g, const IRECT& bounds) {
    empty = g.LoadBitmap("junk.png", junk, sizeof(junk));
    missing = g.LoadBitmap("nothing.png", nullptr, 0);
    g.DrawFittedBitmap(empty, bounds);
    g.DrawFittedBitmap(missing, bounds);
  });
  // A name with an accepted extension gives a valid bitmap even when decoding fails; the failure
  // shows only as a size of zero. A refused extension gives an invalid one instead.
  ASSERT_TRUE(empty.IsValid());
  EXPECT_EQ(empty.W(), 0);
  EXPECT_EQ(empty.H(), 0);
  ASSERT_TRUE(missing.IsValid());
  EXPECT_EQ(missing.W(), 0);
  EXPECT_EQ(shot.At(10, 10), IColor(255, 0, 0, 0));
}

TEST(Bitmaps, ImagesDeclaredForAHigherScaleShrinkWithAnAreaFilter) {
  // A 2-pixel checker drawn for scale 3: loading for scale 1 averages each 3 x 3 block.
  const auto png = testing::MakePng(
      12, 6, [](int x, int y) { return (x + y) % 2 ? IColor(255, 255, 255, 255) : IColor(255, 0, 0, 0); });
  IGraphicsOffscreen g(nullptr, 10, 10, 60, 1.0f);
  const IBitmap b = g.LoadBitmap("checker@3x.png", png.data(), static_cast<int>(png.size()));
  ASSERT_TRUE(b.IsValid());
  // The "@3x" in the name declares the source scale: 12 / 3 = 4 wide and 6 / 3 = 2 high.
  EXPECT_EQ(b.W(), 4);
  EXPECT_EQ(b.H(), 2);
  const RasterImage& image = *b.GetAPIBitmap()->image;
  ASSERT_EQ(image.width, 4);
  for (uint32_t p : image.pixels) {
    const int r = static_cast<int>(p & 255u);
    // A 3 x 3 block of the checker holds four or five white pixels: 255 * 4 / 9 = 113.3 and 255 *
    // 5 / 9 = 141.7, rounded to nearest.
    EXPECT_TRUE(r == 113 || r == 142) << r;  // 4/9 or 5/9 of white
  }
}

TEST(Bitmaps, TargetScaleZeroIsTheScreenScaleRoundedUp) {
  const auto png = testing::MakePng(9, 9, [](int, int) { return IColor(255, 1, 2, 3); });
  IGraphicsOffscreen g(nullptr, 10, 10, 60, 1.5f);
  g.OnTick();
  const IBitmap automatic = g.LoadBitmap("round@3x.png", png.data(), static_cast<int>(png.size()));
  const IBitmap two = g.LoadBitmap("round@3x.png", png.data(), static_cast<int>(png.size()), 1, false, 2);
  // Screen scale 1.5 rounds up to 2, so the automatic load lands on the same cache entry as the
  // explicit request for 2.
  EXPECT_EQ(automatic.GetAPIBitmap(), two.GetAPIBitmap());
  EXPECT_EQ(automatic.GetAPIBitmap()->scale, 2);
  // Nine pixels at scale 3 are three logical units, which take six pixels at scale 2.
  EXPECT_EQ(automatic.GetAPIBitmap()->image->width, 6);
}

TEST(Bitmaps, ConcurrentLoadsFromSeveralEditorsShareOneImage) {
  const auto& png = SmallPng();
  constexpr int kThreads = 8;
  const APIBitmap* seen[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. Each thread writes only its
    // own slot of `seen`, and the slots are read after the joins, so the array needs no lock.
    threads.emplace_back([&, t] {
      IGraphicsOffscreen g(nullptr, 20, 20, 60, 2.0f);
      IBitmap b;
      for (int i = 0; i < 50; ++i) b = g.LoadBitmap("threads.png", png.data(), static_cast<int>(png.size()));
      seen[t] = b.GetAPIBitmap();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(Bitmaps, FramesWrittenAsPngReadBackAsTheSamePixels) {
  testing::OneShot shot(1.5f, [](IGraphics& g, const IRECT&) {
    // Fractional edges at scale 1.5 fall between pixels, so the comparison covers blended values
    // as well as flat colour.
    g.FillRect(IColor(255, 200, 40, 10), IRECT(3.3f, 4.1f, 20.7f, 9.9f));
    g.DrawLine(IColor(255, 10, 220, 30), 2, 2, 40, 30, nullptr, 1.5f);
  });
  const std::string path = ::testing::TempDir() + "graphics_frame.png";
  ASSERT_TRUE(shot.g->WritePng(path));
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  IGraphicsOffscreen g(nullptr, 10, 10);
  const IBitmap b = g.LoadBitmap("roundtrip.png", bytes.data(), static_cast<int>(bytes.size()));
  const RasterImage& image = *b.GetAPIBitmap()->image;
  // The sizes must be asserted first: std::equal below takes its length from the decoded image
  // alone and would read past a smaller frame.
  ASSERT_EQ(image.width, shot.g->FrameWidth());
  ASSERT_EQ(image.height, shot.g->FrameHeight());
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), shot.g->FramePixels()));
  // A path that cannot be opened is reported through the return value.
  EXPECT_FALSE(shot.g->WritePng("/nonexistent-directory/x.png"));
}

}  // namespace
}  // namespace kelvane
