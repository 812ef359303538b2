// Lifetime under repetition: instances created and destroyed, editors opened and closed,
// views made and released, and the module loaded and unloaded, over and over. Nothing may
// leak (LeakSanitizer in the asan build, the heap's own count elsewhere), the image cache
// must stay the size one editor needs.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "editor/EditorSession.h"
#include "editor/MeterPanel.h"
#include "platform/framework/PluginFactory.h"
#include "platform/graphics/APIBitmap.h"
#include "plugin/KelvaneMeter.h"
#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KELVANE_HAS_LSAN 1
#endif

namespace {

using namespace kelvane::vst3;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;

// Heap bytes in use now, as the allocator counts them.
size_t HeapInUse() { return mallinfo2().uordblks; }

// After the cycles: no unreachable block anywhere (LeakSanitizer), or, without it, the heap
// no larger than after the first few cycles, give or take the allocator's own slack.
class LeakCheck {
 public:
  void Warm() { baseline_ = HeapInUse(); }
  void Expect(const char* what) const {
#if KELVANE_HAS_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what << ": LeakSanitizer found leaks";
#endif
    const size_t now = HeapInUse();
    EXPECT_LE(now, baseline_ + 16 * 1024) << what << ": the heap grew from " << baseline_ << " to " << now << " bytes";
  }

 private:
  size_t baseline_ = 0;
};

void OneInstanceLife(IPluginFactory* factory, int cycle) {
  Instance instance;
  ASSERT_TRUE(instance.Create(factory));
  ASSERT_TRUE(instance.Prepare(1 + cycle % 2, cycle % 3 == 0 ? kSample32 : kSample64, 256));
  ChannelBuffers<double> in(2, 64, 3), out(2, 64);
  if (cycle % 3 != 0) {
    ASSERT_EQ(instance.Process(kSample64, 64, in.raw(), out.raw(), 1 + cycle % 2, 1 + cycle % 2), kResultOk);
  }
  kelvane::testing::MemoryStream state;
  EXPECT_EQ(instance.component->getState(&state), kResultOk);
  instance.Destroy();
}

TEST(LifetimeTest, ThousandInstancesComeAndGoWithoutLeaks) {
  IPluginFactory* factory = kelvane::GetModuleFactory();
  ASSERT_NE(factory, nullptr);
  LeakCheck leaks;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    OneInstanceLife(factory, cycle);
    if (cycle == 9) leaks.Warm();
  }
  leaks.Expect("instances");
  factory->release();
}

TEST(LifetimeTest, ThousandEditorOpeningsLeaveNothingBehindAndTheImageCacheBounded) {
  kelvane::KelvaneMeter meter;
  LeakCheck leaks;
  int cacheEntries = -1;
  size_t cacheBytes = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    {
      kelvane::EditorSession session(meter, cycle % 4 == 3 ? 2.0f : 1.0f);
      ASSERT_NE(session.Panel(), nullptr);
      if (cycle % 50 == 0) session.Tick();  // a drawn frame now and then; opening is the point
      session.Press(130.0f, 710.0f);        // Float
      session.Press(130.0f, 777.0f);        // Reset
    }
    EXPECT_EQ(meter.GetUI(), nullptr);
    if (cycle == 9) {
      leaks.Warm();
      cacheEntries = kelvane::bitmap_cache::NEntries();
      cacheBytes = kelvane::bitmap_cache::MemoryBytes();
    }
    if (cycle > 9 &&
        (kelvane::bitmap_cache::NEntries() != cacheEntries || kelvane::bitmap_cache::MemoryBytes() != cacheBytes)) {
      ADD_FAILURE() << "the image cache changed at opening " << cycle << ": " << kelvane::bitmap_cache::NEntries()
                    << " entries, " << kelvane::bitmap_cache::MemoryBytes() << " bytes";
      break;
    }
  }
  EXPECT_GT(cacheEntries, 0);
  EXPECT_TRUE(meter.model.floatScale) << "an even number of Float presses";
  leaks.Expect("editors");
}

TEST(LifetimeTest, ThousandViewsMadeAndReleased) {
  IPluginFactory* factory = kelvane::GetModuleFactory();
  ASSERT_NE(factory, nullptr);
  Instance instance;
  ASSERT_TRUE(instance.Create(factory));
  LeakCheck leaks;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    view->release();
    if (cycle == 9) leaks.Warm();
  }
  leaks.Expect("views");
  instance.Destroy();
  factory->release();
}

TEST(LifetimeTest, HundredModuleLoadsAndUnloadsLeakNothing) {
  // The module stays resident by design; each load is a full entry, factory, instance and
  // exit cycle, and repeating it must cost nothing.
  const std::string path = kelvane::testing::BundleModulePath();
  LeakCheck leaks;
  for (int cycle = 0; cycle < 100; ++cycle) {
    {
      LoadedModule module(path);
      ASSERT_TRUE(module.ok()) << module.error;
      Instance instance;
      ASSERT_TRUE(instance.Create(module.factory));
      ASSERT_TRUE(instance.Prepare(2, kSample32, 128));
      ChannelBuffers<float> in(2, 128, 9), out(2, 128);
      ASSERT_EQ(instance.Process(kSample32, 128, in.raw(), out.raw(), 2, 2), kResultOk);
      EXPECT_EQ(out.data, in.data);
      instance.Destroy();
    }
    if (cycle == 4) leaks.Warm();
  }
  leaks.Expect("module loads");
}

}  // namespace
