// The saved state: exactly four bytes, the bypass flag, both ways, and what a
// failing or short stream does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vst3/AudioBuffers.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::ChannelBuffers;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;
using kelvane::testing::MemoryStream;
using kelvane::testing::ParamChanges;

using Bytes = std::vector<uint8_t>;

// Loads the plug-in module for each test and checks how the bypass flag travels between the saved
// bytes, the audio path and the controller's parameter. SetUp creates and prepares one instance;
// bypass then enters either through a parameter queue given to process or through setState. Save
// reads the flag back from the component while BypassParam asks the controller, so the two sides
// are checked apart. In-memory streams play the host's part and can fail, run short or count their
// calls.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << module.error;
    ASSERT_TRUE(instance.Create(module.factory));
    ASSERT_TRUE(instance.Prepare(2, kSample64, 256));
  }

  // The audio path takes the bypass from the host's parameter queue.
  void ProcessWithBypass(double value) {
    // The buffers are double because SetUp prepared the instance for kSample64, and 64 frames stay
    // within the 256 given there. A failed ASSERT leaves only this helper, so the calling test
    // goes on.
    ChannelBuffers<double> in(2, 64, 3), out(2, 64);
    ParamChanges changes = kelvane::testing::BypassChange(value);
    ASSERT_EQ(instance.Process(kSample64, 64, in.raw(), out.raw(), 2, 2, &changes), kResultOk);
  }

  Bytes Save() {
    MemoryStream stream;
    // EXPECT rather than ASSERT, which needs a function returning void; after a failure the caller
    // still gets whatever bytes were written.
    EXPECT_EQ(instance.component->getState(&stream), kResultOk);
    return stream.bytes;
  }

  double BypassParam() { return instance.controller->getParamNormalized(65536); }

  // Declared before instance so that it is destroyed after it: members go in reverse order, and
  // the instance was created from this module's factory.
  LoadedModule module{BundleModulePath()};
  Instance instance;
};

TEST_F(StateTest, SavesTheBypassFlagAsFourBytes) {
  EXPECT_EQ(Save(), (Bytes{0, 0, 0, 0}));
  ProcessWithBypass(1.0);
  EXPECT_EQ(Save(), (Bytes{1, 0, 0, 0}));
  ProcessWithBypass(0.0);
  EXPECT_EQ(Save(), (Bytes{0, 0, 0, 0}));
}

TEST_F(StateTest, ZeroFrameFlushStillTakesTheBypassValue) {
  ParamChanges changes = kelvane::testing::BypassChange(1.0);
  // Value initialisation leaves the frame and bus counts at zero, so the call carries nothing but
  // the parameter change and must still apply it.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = &changes;
  ASSERT_EQ(instance.processor->process(data), kResultOk);
  EXPECT_EQ(Save(), (Bytes{1, 0, 0, 0}));
}

TEST_F(StateTest, RestoresIntoTheBypassParameter) {
  // In the accepted rows before and after differ, so a load that did nothing would show. The flag
  // reads as a signed little-endian 32-bit number, on when above zero: FF FF FF FF is -1 and off,
  // 0 0 0 1 is 16777216 and on. The refused rows would flip the parameter if their missing bytes
  // were taken as zeros.
  const struct {
    const char* name;
    Bytes bytes;
    double before;
    tresult result;
    double after;
  } cases[] = {
      {"on", {1, 0, 0, 0}, 0.0, kResultOk, 1.0},
      {"two is on", {2, 0, 0, 0}, 0.0, kResultOk, 1.0},
      {"minus one is off", {0xFF, 0xFF, 0xFF, 0xFF}, 1.0, kResultOk, 0.0},
      {"off", {0, 0, 0, 0}, 1.0, kResultOk, 0.0},
      {"high byte only", {0, 0, 0, 1}, 0.0, kResultOk, 1.0},
      {"bytes after four are ignored", {1, 0, 0, 0, 0xAA, 0xBB, 0xCC}, 0.0, kResultOk, 1.0},
      // Too short to hold the flag: refused, nothing changes.
      {"empty", {}, 1.0, kResultFalse, 1.0},
      {"two bytes", {1, 0}, 0.0, kResultFalse, 0.0},
      {"three bytes", {0, 0, 0}, 1.0, kResultFalse, 1.0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(instance.controller->setParamNormalized(65536, c.before), kResultOk);
    MemoryStream stream(c.bytes);
    EXPECT_EQ(instance.component->setState(&stream), c.result) << c.name;
    EXPECT_EQ(BypassParam(), c.after) << c.name;
  }
}

// A loaded flag is the audio path's from its next block on, whether or not the host sends Bypass
// afterwards (hosts that reset only their own side of the parameter never do); a Bypass change the
// host does send after the load wins. Blocks: -1 without a Bypass change, 0 / 1 with that change.
TEST_F(StateTest, ALoadedFlagSticksUntilTheHostChangesIt) {
  // In the garbage row 7 1 0 0 makes 263, which is on, and is saved as a plain 1: the loaded
  // number itself is not kept.
  const struct {
    const char* name;
    double before;  // the audio path's bypass before the load
    Bytes loaded;
    std::vector<int> blocks;
    Bytes saved;
  } cases[] = {
      {"on, saved at once", 0.0, {1, 0, 0, 0}, {}, {1, 0, 0, 0}},
      {"on, then blocks", 0.0, {1, 0, 0, 0}, {-1, -1}, {1, 0, 0, 0}},
      {"off over bypassed, saved at once", 1.0, {0, 0, 0, 0}, {}, {0, 0, 0, 0}},
      {"off over bypassed, then blocks", 1.0, {0, 0, 0, 0}, {-1, -1}, {0, 0, 0, 0}},
      {"garbage with a positive flag", 0.0, {7, 1, 0, 0, 9}, {-1}, {1, 0, 0, 0}},
      {"host sends off in the first block", 0.0, {1, 0, 0, 0}, {0}, {0, 0, 0, 0}},
      {"host sends on in a later block", 1.0, {0, 0, 0, 0}, {-1, 1}, {1, 0, 0, 0}},
      {"host sends off, then nothing", 0.0, {1, 0, 0, 0}, {-1, 0, -1}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Instance fresh;
    ASSERT_TRUE(fresh.Create(module.factory));
    ASSERT_TRUE(fresh.Prepare(2, kSample64, 256));
    const auto block = [&fresh](ParamChanges* changes) {
      ChannelBuffers<double> in(2, 64, 3), out(2, 64);
      ASSERT_EQ(fresh.Process(kSample64, 64, in.raw(), out.raw(), 2, 2, changes), kResultOk);
    };
    ParamChanges before = kelvane::testing::BypassChange(c.before);
    block(&before);

    MemoryStream stream(c.loaded);
    ASSERT_EQ(fresh.component->setState(&stream), kResultOk) << c.name;
    for (int change : c.blocks) {
      ParamChanges host = kelvane::testing::BypassChange(change);
      block(change < 0 ? nullptr : &host);
    }
    // Taken before any further block, so the rows with an empty blocks list show that a load
    // reaches getState without process running in between.
    MemoryStream saved;
    EXPECT_EQ(fresh.component->getState(&saved), kResultOk) << c.name;
    EXPECT_EQ(saved.bytes, c.saved) << c.name;
    // Saving again after another block keeps the same bytes: the setting survives a save.
    block(nullptr);
    MemoryStream again;
    fresh.component->getState(&again);
    EXPECT_EQ(again.bytes, c.saved) << c.name;
  }
}

TEST_F(StateTest, FailingReadChangesNothing) {
  ProcessWithBypass(1.0);
  instance.controller->setParamNormalized(65536, 1.0);
  // The first stream has enough bytes but its read fails; the second can be read but holds only
  // two. Both hold zeros, which would switch bypass off if they were used.
  for (bool failReads : {true, false}) {
    MemoryStream stream(failReads ? Bytes{0, 0, 0, 0} : Bytes{0, 0});
    stream.failReads = failReads;
    EXPECT_EQ(instance.component->setState(&stream), kResultFalse);
    EXPECT_EQ(BypassParam(), 1.0);
    EXPECT_EQ(Save(), (Bytes{1, 0, 0, 0}));
  }
}

TEST_F(StateTest, StateStartingInsideALargerStreamIsReadFromItsStart) {
  MemoryStream stream(Bytes{9, 9, 9, 1, 0, 0, 0});
  stream.position = 3;
  ASSERT_EQ(instance.component->setState(&stream), kResultOk);
  EXPECT_EQ(BypassParam(), 1.0);
}

TEST_F(StateTest, SaveReportsAFailingOrShortWrite) {
  const struct {
    const char* name;
    bool failWrites;
    int writeLimit;
  } cases[] = {{"failing", true, -1}, {"three of four bytes", false, 3}, {"nothing written", false, 0}};
  for (const auto& c : cases) {
    MemoryStream stream;
    stream.failWrites = c.failWrites;
    stream.writeLimit = c.writeLimit;
    EXPECT_EQ(instance.component->getState(&stream), kResultFalse) << c.name;
  }
  EXPECT_EQ(instance.component->getState(nullptr), kInvalidArgument);
  EXPECT_EQ(instance.component->setState(nullptr), kInvalidArgument);
}

TEST_F(StateTest, ControllerStateIsEmpty) {
  MemoryStream stream;
  EXPECT_EQ(instance.controller->getControllerState(&stream), kResultOk);
  EXPECT_TRUE(stream.bytes.empty());
  EXPECT_EQ(stream.writes, 0);
  MemoryStream saved(Bytes{1, 0, 0, 0});
  EXPECT_EQ(instance.controller->setControllerState(&saved), kResultOk);
  EXPECT_EQ(instance.controller->setComponentState(&saved), kResultOk);
  // The bytes say on, yet nothing is read and the parameter stays off: the component's own
  // setState is what carries the flag to the controller.
  EXPECT_EQ(saved.reads, 0);
  EXPECT_EQ(BypassParam(), 0.0);
}

}  // namespace
