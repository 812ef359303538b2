// The editor view a host embeds: its answers about type and size, and the order in
// which it builds and tears down the graphics object through the framework's hooks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/IPlugVST3.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/IRunLoopClient.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;

// Not the address of a real object. The tests hand it over and compare it, so it must not be
// dereferenced.
void* const kFakeParent = reinterpret_cast<void*>(0x4A00001);

// Each test gets its own module, instance and view. The view is a counted reference owned by the
// fixture and is given back in TearDown, before the members are destroyed.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << module.error;
    ASSERT_TRUE(instance.Create(module.factory));
    view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and view is then still null.
    if (view != nullptr) {
      // Zero means that the test has given back the references it took itself. A forgotten release
      // in a test body shows up here.
      EXPECT_EQ(view->release(), 0u);
    }
  }

  // The order of declaration matters: members are destroyed in reverse, so the instance goes while
  // the module that holds its code is still loaded.
  LoadedModule module{BundleModulePath()};
  Instance instance;
  IPlugView* view = nullptr;
};

TEST_F(ViewTest, OnlyTheEditorViewExists) {
  EXPECT_EQ(instance.controller->createView("other"), nullptr);
  EXPECT_EQ(instance.controller->createView(nullptr), nullptr);
}

TEST_F(ViewTest, PlatformTypes) {
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported("NSView"), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
  // attached checks the type by itself, so a host that skips isPlatformTypeSupported is refused as
  // well.
  EXPECT_EQ(view->attached(kFakeParent, "HWND"), kResultFalse);
}

TEST_F(ViewTest, FixedSize) {
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, 260);
  EXPECT_EQ(size.bottom, 820);
  EXPECT_EQ(view->canResize(), kResultFalse);
  ViewRect proposal{0, 0, 300, 900};
  // A view that cannot be resized refuses a different size from the host, although 300 by 900 lies
  // within the limits tested below.
  EXPECT_EQ(view->onSize(&proposal), kResultFalse);
}

// Width is held to 86 to 780 and height to 273 to 2460, each on its own, so 86 by 2460 passes
// despite its odd proportions. Left and top stay where they are: {10, 20, 510, 120} is 500 by 100,
// the height rises to 273 and bottom becomes 20 + 273 = 293. The result is kResultTrue when
// nothing had to change.
TEST_F(ViewTest, SizeConstraintClampsIntoTheLimits) {
  const struct {
    ViewRect proposal;
    ViewRect answer;
    tresult result;
  } cases[] = {
      {{0, 0, 1000, 3000}, {0, 0, 780, 2460}, kResultFalse},
      {{0, 0, 50, 100}, {0, 0, 86, 273}, kResultFalse},
      {{0, 0, 260, 820}, {0, 0, 260, 820}, kResultTrue},
      {{0, 0, 86, 2460}, {0, 0, 86, 2460}, kResultTrue},
      {{10, 20, 510, 120}, {10, 20, 510, 293}, kResultFalse},
      {{0, 0, 781, 500}, {0, 0, 780, 500}, kResultFalse},
      // Rectangles spanning the whole coordinate range must not overflow.
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       {INT32_MIN, INT32_MIN, INT32_MIN + 780, INT32_MIN + 2460},
       kResultFalse},
  };
  for (const auto& c : cases) {
    // checkSizeConstraint writes its answer into the rectangle it is given, so it works on a copy
    // and the proposal stays available for the messages.
    ViewRect rect = c.proposal;
    EXPECT_EQ(view->checkSizeConstraint(&rect), c.result);
    EXPECT_EQ(rect.left, c.answer.left);
    EXPECT_EQ(rect.top, c.answer.top);
    // In the last row the width is 4294967295, which wraps to -1 in 32 bits. It would then be
    // raised to the minimum of 86 instead of cut to 780.
    EXPECT_EQ(rect.right, c.answer.right) << c.proposal.right;
    EXPECT_EQ(rect.bottom, c.answer.bottom) << c.proposal.bottom;
  }
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

// The reported size is the unscaled one times the factor: 260 by 820 at 2.0 gives 520 by 1640. A
// factor of 0 is refused, and 1.0 brings back the original width.
TEST_F(ViewTest, ContentScaleIsKept) {
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj), kResultOk);
  auto* scaling = static_cast<IPlugViewContentScaleSupport*>(obj);
  EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
  ViewRect size{};
  view->getSize(&size);
  EXPECT_EQ(size.right, 520);  // device pixels
  EXPECT_EQ(size.bottom, 1640);
  EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kInvalidArgument);
  EXPECT_EQ(scaling->setContentScaleFactor(1.0f), kResultTrue);
  view->getSize(&size);
  EXPECT_EQ(size.right, 260);
  // queryInterface handed out a reference of its own. Without this release the count in TearDown
  // would not reach zero.
  scaling->release();
}

// attached and removed alternate strictly: a second call of either is refused, and after a
// complete pair the view can be attached again. The null frame shows that attaching does not
// depend on a host frame.
TEST_F(ViewTest, AttachAndRemoveComeInPairs) {
  EXPECT_EQ(view->setFrame(nullptr), kResultTrue);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultFalse);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(view->removed(), kResultFalse);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
}

using Calls = std::vector<std::string>;

// A graphics object whose window calls and destruction are written into a log.
class RecordingGraphics : public kelvane::IGraphics {
 public:
  // The log is held by reference and written to even in the destructor, so it must outlive this
  // object. As the log belongs to the effect, the editor has to be closed before the effect is
  // destroyed.
  RecordingGraphics(kelvane::IEditorDelegate* delegate, Calls& log) : IGraphics(delegate, 260, 820), mLog(log) {}
  ~RecordingGraphics() override { mLog.push_back("destroy"); }
  // The drawing calls do nothing, because these tests look at the window's life cycle and not at
  // its content.
  void FillRect(const kelvane::IColor&, const kelvane::IRECT&, const kelvane::IBlend*) override {}
  void DrawLine(const kelvane::IColor&, float, float, float, float, const kelvane::IBlend*, float) override {}
  void DrawFittedBitmap(const kelvane::IBitmap&, const kelvane::IRECT&, const kelvane::IBlend*) override {}
  void PathClear() override {}
  void PathRect(const kelvane::IRECT&) override {}
  void PathFill(const kelvane::IPattern&, const kelvane::IFillOptions&, const kelvane::IBlend*) override {}
  // Returns null and keeps the parent for the test to compare. attached still has to succeed, so
  // its result does not depend on this return value.
  void* OpenWindow(void* parentWindow) override {
    mLog.push_back("open");
    parent = parentWindow;
    return nullptr;
  }
  void CloseWindow() override { mLog.push_back("close"); }
  void* parent = nullptr;

 private:
  Calls& mLog;
};

// A framework effect with the editor callbacks set, as a plug-in sets them.
class RecordingEffect : public kelvane::IPlugVST3 {
 public:
  // Static because it supplies the argument of the base constructor, which runs before this
  // class's own members exist.
  static kelvane::PluginConfig Config() {
    kelvane::PluginConfig config;
    config.channelIO = "1-1 2-2";
    config.hasEditor = true;
    config.editorWidth = 260;
    config.editorHeight = 820;
    config.minWidth = 86;
    config.maxWidth = 780;
    config.minHeight = 273;
    config.maxHeight = 2460;
    return config;
  }
  RecordingEffect() : IPlugVST3(Config()) {
    // Runs at attach time, long after construction. The new object passes to the framework, which
    // destroys it when the editor closes.
    mMakeGraphicsFunc = [this]() -> kelvane::IGraphics* {
      calls.push_back("make");
      return new RecordingGraphics(this, calls);
    };
    // Logs "layout" if GetUI already returns the graphics being laid out. Otherwise the "layout?"
    // entry makes the comparison of the log fail.
    mLayoutFunc = [this](kelvane::IGraphics* graphics) { calls.push_back(graphics == GetUI() ? "layout" : "layout?"); };
  }
  // The cast is unchecked and holds only while mMakeGraphicsFunc makes RecordingGraphics or a
  // class derived from it. Without an open editor the result is null.
  RecordingGraphics* Graphics() const { return static_cast<RecordingGraphics*>(GetUI()); }
  Calls calls;
};

TEST(EditorHooks, AttachBuildsAndRemoveDestroysTheGraphics) {
  // Reference counted and not deleted by hand: it starts with one reference, which the release at
  // the end of the test gives back.
  auto* effect = new RecordingEffect();
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  ASSERT_NE(plugView, nullptr);
  // Creating the view builds no graphics yet. That is left to attached.
  EXPECT_EQ(effect->calls, Calls{});
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(effect->calls, (Calls{"make", "open", "layout"}));
  ASSERT_NE(effect->Graphics(), nullptr);
  EXPECT_EQ(effect->Graphics()->parent, kFakeParent);

  void* obj = nullptr;
  ASSERT_EQ(plugView->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj), kResultOk);
  static_cast<IPlugViewContentScaleSupport*>(obj)->setContentScaleFactor(1.5f);
  static_cast<IPlugViewContentScaleSupport*>(obj)->release();
  // A scale set while the editor is open reaches the existing graphics at once.
  EXPECT_EQ(effect->Graphics()->GetScreenScale(), 1.5f);

  effect->calls.clear();
  ASSERT_EQ(plugView->removed(), kResultOk);
  EXPECT_EQ(effect->calls, (Calls{"close", "destroy"}));
  EXPECT_EQ(effect->GetUI(), nullptr);

  // Every opening builds the editor anew; a view released while attached closes it too.
  effect->calls.clear();
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(effect->Graphics()->GetScreenScale(), 1.5f);  // the host's scale is kept for new editors
  // The last release does the work of removed as well, which is why "close" and "destroy" appear
  // in the log without that call.
  EXPECT_EQ(plugView->release(), 0u);
  EXPECT_EQ(effect->calls, (Calls{"make", "open", "layout", "close", "destroy"}));
  EXPECT_EQ(static_cast<IComponent*>(effect)->release(), 0u);
}

// The effect has room for one graphics object, whichever view opened it. The second view can
// neither open another nor close the first one's, and gets its turn once the first is removed.
TEST(EditorHooks, OneEditorAtATime) {
  auto* effect = new RecordingEffect();
  IPlugView* first = static_cast<IEditController*>(effect)->createView("editor");
  IPlugView* second = static_cast<IEditController*>(effect)->createView("editor");
  ASSERT_EQ(first->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(second->attached(kFakeParent, "X11EmbedWindowID"), kResultFalse);
  EXPECT_EQ(second->removed(), kResultFalse);
  EXPECT_NE(effect->GetUI(), nullptr);  // still the first view's editor
  EXPECT_EQ(first->removed(), kResultOk);
  EXPECT_EQ(second->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  // The log was not cleared in between, so it also proves that the refused attach made no
  // graphics: "make" appears twice, not three times.
  EXPECT_EQ(effect->calls, (Calls{"make", "open", "layout", "close", "destroy", "make", "open", "layout"}));
  // second is still attached, and this release closes its editor. Both views go before the effect,
  // whose log that closing writes to.
  second->release();
  first->release();
  static_cast<IComponent*>(effect)->release();
}

// A host may drop the component before the view. The view holds a reference to the effect, so one
// remains after the first release, and effect must not be used once the view is gone too.
TEST(EditorHooks, ViewKeepsItsOwnerAlive) {
  auto* effect = new RecordingEffect();
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  ASSERT_NE(plugView, nullptr);
  EXPECT_EQ(static_cast<IComponent*>(effect)->release(), 1u);  // the view's reference remains
  EXPECT_EQ(plugView->release(), 0u);
}

}  // namespace

namespace {

// Keeps references to the handlers it is given, as hosts do.
class FakeRunLoop : public kelvane::testing::StackObject<IRunLoop> {
 public:
  // There is room for one event handler and one timer, and a second registration would overwrite
  // the first. Nothing is polled: the tests call the stored handlers themselves.
  tresult KELVANE_VST3_CALL registerEventHandler(IEventHandler* handler, int descriptor) override {
    handler->addRef();
    events = handler;
    fd = descriptor;
    return kResultOk;
  }
  tresult KELVANE_VST3_CALL unregisterEventHandler(IEventHandler* handler) override {
    // A handler other than the registered one is refused before any release, so a wrong pointer
    // leaves the counts alone and shows as a handler still in place.
    if (handler != events) return kInvalidArgument;
    // Forgotten before it is released, because the release may destroy the handler.
    events = nullptr;
    handler->release();
    return kResultOk;
  }
  tresult KELVANE_VST3_CALL registerTimer(ITimerHandler* handler, uint64 milliseconds) override {
    handler->addRef();
    timer = handler;
    interval = milliseconds;
    return kResultOk;
  }
  tresult KELVANE_VST3_CALL unregisterTimer(ITimerHandler* handler) override {
    if (handler != timer) return kInvalidArgument;
    timer = nullptr;
    handler->release();
    return kResultOk;
  }
  IEventHandler* events = nullptr;
  ITimerHandler* timer = nullptr;
  int fd = -1;
  uint64 interval = 0;
};

// A frame that offers the host's run loop, as Linux hosts do.
class FakeFrame : public kelvane::testing::StackObject<IPlugFrame> {
 public:
  tresult KELVANE_VST3_CALL queryInterface(const TUID interfaceId, void** obj) override {
    // The run loop is a separate object with its own count, so the reference handed out is added
    // there and not to the frame.
    if (std::memcmp(interfaceId, IRunLoop::iid.data(), 16) == 0) {
      runLoop.addRef();
      *obj = static_cast<IRunLoop*>(&runLoop);
      return kResultOk;
    }
    return StackObject<IPlugFrame>::queryInterface(interfaceId, obj);
  }
  tresult KELVANE_VST3_CALL resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }
  // Lives inside the frame, so the frame must outlast a view that still holds the run loop.
  FakeRunLoop runLoop;
};

TEST(EditorHooks, TheHostRunLoopReachesTheEditorWhileAttached) {
  auto* effect = new RecordingEffect();
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  FakeFrame frame;
  kelvane::vst3::IRunLoop* seen = nullptr;
  // Replaces the logging callback to catch what GetHostRunLoop returns in the middle of attached,
  // when an editor would first need it.
  effect->mLayoutFunc = [&](kelvane::IGraphics*) { seen = effect->GetHostRunLoop(); };
  ASSERT_EQ(plugView->setFrame(&frame), kResultTrue);
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(seen, static_cast<IRunLoop*>(&frame.runLoop));
  // The SDK's sample host clears the frame before removing the view.
  ASSERT_EQ(plugView->setFrame(nullptr), kResultTrue);
  // The effect keeps the run loop from attach to remove and does not look it up through the frame
  // again, so clearing the frame early leaves a working loop for the teardown.
  EXPECT_EQ(effect->GetHostRunLoop(), static_cast<IRunLoop*>(&frame.runLoop));
  ASSERT_EQ(plugView->removed(), kResultOk);
  EXPECT_EQ(effect->GetHostRunLoop(), nullptr);
  // Back at the starting count of 1, both objects have had all their references returned, those
  // taken by queryInterface included.
  EXPECT_EQ(frame.refs, 1);
  EXPECT_EQ(frame.runLoop.refs, 1);
  plugView->release();
  static_cast<IComponent*>(effect)->release();
}

}  // namespace

namespace {

// A back end that the host's run loop drives, as the X11 window is.
class RunLoopGraphics : public RecordingGraphics, public kelvane::IRunLoopClient {
 public:
  using RecordingGraphics::RecordingGraphics;
  // A made-up descriptor that is not opened or read. The test checks that it arrives at
  // registerEventHandler, as it does with the interval of 20.
  int GetRunLoopFd() const override { return 42; }
  void OnRunLoopFd() override { ++fdCalls; }
  void OnRunLoopTimer() override { ++timerCalls; }
  int GetRunLoopTimerInterval() const override { return 20; }
  int fdCalls = 0;
  int timerCalls = 0;
};

TEST(EditorHooks, RunLoopBackEndGetsItsDescriptorAndTimerWhileOpen) {
  auto* effect = new RecordingEffect();
  RunLoopGraphics* graphics = nullptr;
  // This maker keeps a pointer so that the test can read the counters. It does not log "make", so
  // the expected log further down begins with "open".
  effect->mMakeGraphicsFunc = [&]() -> kelvane::IGraphics* {
    graphics = new RunLoopGraphics(effect, effect->calls);
    return graphics;
  };
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  FakeFrame frame;
  plugView->setFrame(&frame);
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  FakeRunLoop& loop = frame.runLoop;
  ASSERT_NE(loop.events, nullptr);
  ASSERT_NE(loop.timer, nullptr);
  EXPECT_EQ(loop.fd, 42);
  EXPECT_EQ(loop.interval, 20u);
  // One descriptor event and two timer ticks, so that handlers connected the wrong way round would
  // give 2 and 1 instead of 1 and 2. The counters are read before removed, which destroys
  // graphics.
  loop.events->onFDIsSet(42);
  loop.timer->onTimer();
  loop.timer->onTimer();
  EXPECT_EQ(graphics->fdCalls, 1);
  EXPECT_EQ(graphics->timerCalls, 2);

  ASSERT_EQ(plugView->removed(), kResultOk);
  // FakeRunLoop clears these pointers only for the handler it was given, so null proves that the
  // same objects were unregistered.
  EXPECT_EQ(loop.events, nullptr);
  EXPECT_EQ(loop.timer, nullptr);
  EXPECT_EQ(effect->calls, (Calls{"open", "layout", "close", "destroy"}));
  plugView->release();
  static_cast<IComponent*>(effect)->release();
  EXPECT_EQ(loop.refs, 1);
}

}  // namespace
