// The editor view a host embeds: its answers about type and size, and the order in
// which it builds and tears down the graphics object through the framework's hooks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/IPlugVST3.h"
#include "tests/vst3/HostStubs.h"

namespace {

using namespace kelvane::vst3;
using kelvane::testing::BundleModulePath;
using kelvane::testing::Instance;
using kelvane::testing::LoadedModule;

void* const kFakeParent = reinterpret_cast<void*>(0x4A00001);

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.ok()) << module.error;
    ASSERT_TRUE(instance.Create(module.factory));
    view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    if (view != nullptr) {
      EXPECT_EQ(view->release(), 0u);
    }
  }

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
  EXPECT_EQ(view->onSize(&proposal), kResultFalse);
}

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
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN + 780, INT32_MIN + 2460},
       kResultFalse},
  };
  for (const auto& c : cases) {
    ViewRect rect = c.proposal;
    EXPECT_EQ(view->checkSizeConstraint(&rect), c.result);
    EXPECT_EQ(rect.left, c.answer.left);
    EXPECT_EQ(rect.top, c.answer.top);
    EXPECT_EQ(rect.right, c.answer.right) << c.proposal.right;
    EXPECT_EQ(rect.bottom, c.answer.bottom) << c.proposal.bottom;
  }
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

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
  scaling->release();
}

TEST_F(ViewTest, AttachAndRemoveWithoutEditorCallbacks) {
  EXPECT_EQ(view->setFrame(nullptr), kResultTrue);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultFalse);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(view->removed(), kResultFalse);
  EXPECT_EQ(view->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
}

// A framework effect whose window hooks write down what the view asked for.
class RecordingEffect : public kelvane::IPlugVST3 {
 public:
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
    mMakeGraphicsFunc = [this] {
      calls.push_back("make");
      return reinterpret_cast<kelvane::IGraphics*>(&token);
    };
    mLayoutFunc = [this](kelvane::IGraphics* graphics) {
      calls.push_back(graphics == reinterpret_cast<kelvane::IGraphics*>(&token) ? "layout" : "layout?");
    };
  }
  std::vector<std::string> calls;
  void* parent = nullptr;
  float scale = 0.0f;
  int token = 0;

 protected:
  void OpenGraphicsWindow(kelvane::IGraphics&, void* parentWindow) override {
    calls.push_back("open");
    parent = parentWindow;
  }
  void CloseGraphicsWindow(kelvane::IGraphics&) override { calls.push_back("close"); }
  void SetGraphicsScale(kelvane::IGraphics&, float screenScale) override {
    calls.push_back("scale");
    scale = screenScale;
  }
  void DestroyGraphics(kelvane::IGraphics*) override { calls.push_back("destroy"); }
};

using Calls = std::vector<std::string>;

TEST(EditorHooks, AttachBuildsAndRemoveDestroysTheGraphics) {
  auto* effect = new RecordingEffect();
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  ASSERT_NE(plugView, nullptr);
  EXPECT_EQ(effect->calls, Calls{});
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(effect->calls, (Calls{"make", "scale", "open", "layout"}));
  EXPECT_EQ(effect->parent, kFakeParent);
  EXPECT_NE(effect->GetUI(), nullptr);

  void* obj = nullptr;
  ASSERT_EQ(plugView->queryInterface(IPlugViewContentScaleSupport::iid.data(), &obj), kResultOk);
  static_cast<IPlugViewContentScaleSupport*>(obj)->setContentScaleFactor(1.5f);
  static_cast<IPlugViewContentScaleSupport*>(obj)->release();
  EXPECT_EQ(effect->scale, 1.5f);

  effect->calls.clear();
  ASSERT_EQ(plugView->removed(), kResultOk);
  EXPECT_EQ(effect->calls, (Calls{"close", "destroy"}));
  EXPECT_EQ(effect->GetUI(), nullptr);

  // Every opening builds the editor anew; a view released while attached closes it too.
  effect->calls.clear();
  ASSERT_EQ(plugView->attached(kFakeParent, "X11EmbedWindowID"), kResultOk);
  EXPECT_EQ(plugView->release(), 0u);
  EXPECT_EQ(effect->calls, (Calls{"make", "scale", "open", "layout", "close", "destroy"}));
  EXPECT_EQ(static_cast<IComponent*>(effect)->release(), 0u);
}

TEST(EditorHooks, ViewKeepsItsOwnerAlive) {
  auto* effect = new RecordingEffect();
  IPlugView* plugView = static_cast<IEditController*>(effect)->createView("editor");
  ASSERT_NE(plugView, nullptr);
  EXPECT_EQ(static_cast<IComponent*>(effect)->release(), 1u);  // the view's reference remains
  EXPECT_EQ(plugView->release(), 0u);
}

}  // namespace
