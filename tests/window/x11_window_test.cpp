// The X11 window back end on a private Xvfb server: presenting, presses, double-clicks, the idle
// unmapped window and repeated opening, with this test playing the host and its run loop.
#include <gtest/gtest.h>

#include "platform/framework/IEditorDelegate.h"
#include "platform/graphics/PlatformGraphics.h"
#include "platform/graphics/x11/IGraphicsX11.h"
#include "platform/vst3/View.h"
#include "platform/graphics/x11/X11ChildWindow.h"
#include "tests/support/PrivateXvfb.h"

// Xlib's macros (None, Bool, ...) come after everything that might use those names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Starts Xvfb on a free display for the whole test program, unless one is already given.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    // A display named in KELVANE_TEST_DISPLAY is copied into DISPLAY, which XOpenDisplay(nullptr)
    // reads, and no Xvfb is started. TearDown calls Stop in that case too, so Stop has to accept a
    // server that never ran.
    if (std::getenv("KELVANE_TEST_DISPLAY")) {
      setenv("DISPLAY", std::getenv("KELVANE_TEST_DISPLAY"), 1);
      return;
    }
    mXvfb.Start();
  }
  void TearDown() override { mXvfb.Stop(); }

 private:
  testing::PrivateXvfb mXvfb;
};

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest owns the object and deletes it; the pointer exists only to give the call a place to
// run.
const auto* const gServer = ::testing::AddGlobalTestEnvironment(new XServer);

constexpr int kWidth = 260;
constexpr int kHeight = 820;

// Left half red, right half blue, a green band whose position each press moves.
class PatternClient : public IWindowClient {
 public:
  // mBand already has its initial 0 when the constructor body runs, so the first frame is complete
  // before any window asks for it.
  PatternClient() : mPixels(static_cast<size_t>(kWidth) * kHeight) { Render(); }
  void OnWindowTick(std::vector<DeviceRect>& changed) override {
    ++ticks;
    // The region spans the band's old and new rows, because the old ones must be repainted red and
    // blue. After the first press mBand is 1 and the region runs from row 0 to row 80. mDirty is
    // set only after mBand has grown, so the top never goes below 0.
    if (mDirty) changed.push_back({0, mBand * 40 - 40, kWidth, mBand * 40 + 40});
    mDirty = false;
  }
  // The surface only borrows the pixels. The vector keeps its size after construction, so the
  // pointer stays good as long as the client lives.
  PixelSurface GetWindowSurface() const override { return {mPixels.data(), kWidth, kHeight, kWidth}; }
  // Only a plain press moves the band; a double-click is counted and leaves the picture alone. The
  // new picture is drawn at once but reported by the next tick, through mDirty.
  void OnWindowMouseDown(float x, float y, const IMouseMod& mod, bool doubleClick) override {
    (doubleClick ? doubleClicks : presses)++;
    lastX = x;
    lastY = y;
    lastMod = mod;
    if (!doubleClick) {
      ++mBand;
      Render();
      mDirty = true;
    }
  }
  void OnWindowScale(float) override {}
  uint32_t GetWindowBackground() const override { return background; }

  uint32_t background = 0;
  // Ticks are counted whether or not anything changed, so tests can tell a running frame clock
  // from actual painting.
  int ticks = 0, presses = 0, doubleClicks = 0;
  float lastX = -1, lastY = -1;
  IMouseMod lastMod;

 private:
  void Render() {
    // The band is tested first and so covers both halves. With mBand at 1, rows 40 to 79 are
    // green; elsewhere columns 0 to 129 are red and 130 to 259 blue.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        mPixels[static_cast<size_t>(y) * kWidth + x] =
            (y >= mBand * 40 && y < mBand * 40 + 40) ? 0x0000FF00u : (x < kWidth / 2 ? 0x00FF0000u : 0x000000FFu);
  }
  std::vector<uint32_t> mPixels;
  int mBand = 0;
  bool mDirty = false;
};

// The count includes the "." and ".." entries and the descriptor opendir itself holds. These are
// the same in each call, so only the difference between two counts means anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

// The host: a top-level window on its own connection and a run loop over the child's descriptor.
class X11WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host has its own connection, as a real one would, so the child window's requests and
    // events travel separately from those made here.
    mHost = XOpenDisplay(nullptr);
    ASSERT_NE(mHost, nullptr) << "no X server (Xvfb missing?)";
    mParent = XCreateSimpleWindow(mHost, DefaultRootWindow(mHost), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(mHost, mParent);
    // The round trip makes sure the server has created the parent before the child's connection
    // refers to it by id.
    XSync(mHost, False);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion ended SetUp, so mHost may still be null
    // here.
    if (mHost) {
      XDestroyWindow(mHost, mParent);
      XCloseDisplay(mHost);
    }
  }

  // Runs the host's loop for a while: the descriptor when readable, the timer every 16 ms.
  void RunLoop(X11ChildWindow& window, int milliseconds) {
    // The end is checked only at the top of each turn, so a call can overrun by the last wait of
    // up to 16 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto nextTimer = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      const auto now = std::chrono::steady_clock::now();
      // The timer is due on the first turn, so even a very short run calls OnTimer once. The next
      // one is counted from now, not from the missed deadline, so a slow turn causes no burst of
      // catch-up calls.
      if (now >= nextTimer) {
        window.OnTimer();
        nextTimer = now + std::chrono::milliseconds(16);
      }
      pollfd p{window.GetFd(), POLLIN, 0};
      // The wait is cut to whole milliseconds: 10.5 ms left gives a poll of 10, and the rest
      // passes in polls of 0. A negative timeout would make poll block without limit, hence the
      // lower bound of 0.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTimer - now).count();
      if (poll(&p, 1, static_cast<int>(std::max<long long>(wait, 0))) > 0) window.OnFdReadable();
    }
  }

  uint32_t PixelAt(int x, int y) {
    // Reading the parent also returns what its visible child windows show, so this sees what a
    // user would. The parent has to be mapped and the point inside it, or the server answers with
    // an error instead of an image.
    XImage* image = XGetImage(mHost, mParent, x, y, 1, 1, AllPlanes, ZPixmap);
    // The top byte is no part of the colour and may hold anything, so it is masked off before
    // comparing with 0xRRGGBB values.
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }

  // Sends a press and its release straight to the child, without moving a real pointer. The caller
  // chooses the event time, so double-click tests depend on these numbers and not on how fast the
  // machine runs.
  void SendPress(unsigned long child, unsigned button, int x, int y, unsigned long time) {
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = mHost;
    event.xbutton.window = child;
    event.xbutton.button = button;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.time = time;
    event.xbutton.same_screen = True;
    XSendEvent(mHost, child, False, ButtonPressMask, &event);
    event.xbutton.type = ButtonRelease;
    XSendEvent(mHost, child, False, ButtonReleaseMask, &event);
    // The flush only hands the events to the server; the child acts on them when the loop next
    // runs, so each caller runs it before checking.
    XFlush(mHost);
  }

  Display* mHost = nullptr;
  Window mParent = 0;
  // GoogleTest builds a new fixture for each test, so these counters and the band start afresh
  // every time.
  PatternClient mClient;
};

TEST_F(X11WindowTest, ShowsTheClientsPixelsAndPresentsChangedRegions) {
  // Through shared memory (a local server offers it) and with plain XPutImage.
  for (const bool shared : {true, false}) {
    // The setting is static and outlives the window, so it is chosen before each opening and put
    // back to true at the end for the tests that follow.
    X11ChildWindow::SetSharedMemoryAllowed(shared);
    PatternClient client;
    X11ChildWindow window(client);
    ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
    RunLoop(window, 300);
    EXPECT_TRUE(window.IsShowing());
    EXPECT_EQ(window.PresentsFromSharedMemory(), shared);
    EXPECT_GT(client.ticks, 5);
    // The three points are one per colour: row 20 lies in the band at rows 0 to 39, row 100 below
    // it on the left, and column 250 in the right half.
    EXPECT_EQ(PixelAt(10, 20), 0x00FF00u) << "shared " << shared;
    EXPECT_EQ(PixelAt(10, 100), 0xFF0000u) << "shared " << shared;
    EXPECT_EQ(PixelAt(250, 810), 0x0000FFu) << "shared " << shared;

    SendPress(window.GetWindow(), Button1, 130, 60, 1000);
    RunLoop(window, 100);
    EXPECT_EQ(client.presses, 1);
    EXPECT_EQ(PixelAt(10, 60), 0x00FF00u) << "shared " << shared;  // the band moved; only its rows were sent
    // Row 20 turning red again shows that the rows the band left were presented as well as those
    // it entered.
    EXPECT_EQ(PixelAt(10, 20), 0xFF0000u) << "shared " << shared;
    EXPECT_EQ(PixelAt(10, 100), 0xFF0000u) << "shared " << shared;
  }
  X11ChildWindow::SetSharedMemoryAllowed(true);
}

// A host that sizes our window to its own layout (392 x 820 for a 260 x 820 editor) without
// asking: the frame stays top left, the rest shows the client's background, and the frames
// that follow still send only their changed rows, which never reach into the strip.
TEST_F(X11WindowTest, AWindowWiderThanTheFrameShowsTheBackgroundBeyondIt) {
  for (const bool shared : {true, false}) {
    X11ChildWindow::SetSharedMemoryAllowed(shared);
    PatternClient client;
    client.background = 0x123456u;
    X11ChildWindow window(client);
    ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
    RunLoop(window, 100);
    // The parent grows too, because it clips its child: without this the strip beyond column 259
    // could not be seen or read.
    XResizeWindow(mHost, mParent, 392, kHeight);
    XResizeWindow(mHost, window.GetWindow(), 392, kHeight);
    XSync(mHost, False);
    RunLoop(window, 150);
    // 260 is the first column beyond the frame and 391 the last of the window, so both edges of
    // the strip are checked, near the top and on the last row.
    for (const int x : {260, 300, 391}) {
      EXPECT_EQ(PixelAt(x, 20), 0x123456u) << x << " shared " << shared;
      EXPECT_EQ(PixelAt(x, 819), 0x123456u) << x << " shared " << shared;
    }
    EXPECT_EQ(PixelAt(10, 20), 0x00FF00u) << "shared " << shared;
    EXPECT_EQ(PixelAt(259, 810), 0x0000FFu) << "shared " << shared;

    SendPress(window.GetWindow(), Button1, 130, 60, 1000);
    RunLoop(window, 100);
    EXPECT_EQ(PixelAt(10, 60), 0x00FF00u) << "shared " << shared;
    // Row 60 is among the rows just presented, so this would catch an update that ran past the
    // frame's right edge.
    EXPECT_EQ(PixelAt(300, 60), 0x123456u) << "shared " << shared;
    // The parent is shared by both passes, so it returns to its first size before the next window
    // opens in it.
    XResizeWindow(mHost, mParent, kWidth, kHeight);
    XSync(mHost, False);
  }
  X11ChildWindow::SetSharedMemoryAllowed(true);
}

TEST_F(X11WindowTest, PressesOfEachButtonAndDoubleClicksReachTheClient) {
  X11ChildWindow window(mClient);
  ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
  RunLoop(window, 100);
  // The expected presses and double-clicks are running totals over the whole table, not counts for
  // the single row.
  struct Case {
    unsigned button;
    unsigned long time;
    int presses, doubleClicks;
    bool left, right;
  };
  const Case cases[] = {
      {Button1, 1000, 1, 0, true, false},   // a press
      {Button3, 5000, 2, 0, false, true},   // right
      {Button2, 9000, 3, 0, false, false},  // middle
      {Button4, 9100, 3, 0, false, false},  // the wheel presses nothing
      {Button1, 20000, 4, 0, true, false},
      {Button1, 20200, 4, 1, true, false},  // second press within 400 ms: a double-click
      {Button1, 20300, 5, 1, true, false},  // a third starts over
  };
  for (const Case& c : cases) {
    SendPress(window.GetWindow(), c.button, 30, 40, c.time);
    RunLoop(window, 50);
    EXPECT_EQ(mClient.presses, c.presses) << "button " << c.button << " at " << c.time;
    EXPECT_EQ(mClient.doubleClicks, c.doubleClicks) << "button " << c.button << " at " << c.time;
    // The wheel row is left out because no press reaches the client, and lastMod would still
    // describe the middle button before it.
    if (c.button <= Button3) {
      EXPECT_EQ(mClient.lastMod.L, c.left);
      EXPECT_EQ(mClient.lastMod.R, c.right);
    }
  }
  EXPECT_EQ(mClient.lastX, 30.0f);
  EXPECT_EQ(mClient.lastY, 40.0f);
}

TEST_F(X11WindowTest, AnUnmappedEditorRunsNoFrames) {
  X11ChildWindow window(mClient);
  ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
  RunLoop(window, 100);
  // Only the parent is unmapped. The child itself stays mapped but can no longer be seen, and that
  // alone has to stop its frames.
  XUnmapWindow(mHost, mParent);
  XSync(mHost, False);
  // This short run lets the window learn of the unmapping before the count is taken; a tick that
  // was already due would otherwise spoil the comparison.
  RunLoop(window, 50);
  const int ticks = mClient.ticks;
  RunLoop(window, 300);
  EXPECT_EQ(mClient.ticks, ticks);
  XMapWindow(mHost, mParent);
  XSync(mHost, False);
  RunLoop(window, 200);
  // 200 ms hold about 12 timer turns of 16 ms, so asking for more than 3 new ticks leaves room for
  // a slow machine.
  EXPECT_GT(mClient.ticks, ticks + 3);
}

TEST_F(X11WindowTest, AParentThatDoesNotExistFailsTheOpeningAndNotTheProcess) {
  X11ChildWindow window(mClient);
  Window gone = XCreateSimpleWindow(mHost, DefaultRootWindow(mHost), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(mHost, gone);
  XSync(mHost, False);
  // The same window object goes through both failures and then opens normally below, so a failed
  // opening must leave it fit for another try.
  for (unsigned long parent : {static_cast<unsigned long>(gone), 0x4A00001ul}) {
    EXPECT_FALSE(window.Open(parent, kWidth, kHeight)) << parent;
    EXPECT_FALSE(window.IsOpen());
  }
  // Errors on the host's own connection still reach the host's handler.
  static int hostErrors = 0;
  // Xlib has one error handler for the whole process, not one per connection. It is installed
  // before Open, so the test notices if opening the window takes the host's errors away from it.
  // The lambda captures nothing, as a plain function pointer requires, and so counts in a static.
  XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return ++hostErrors, 0; });
  ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
  // Mapping a destroyed window raises an error on the host's connection, and the XSync after it
  // waits until that error has been delivered.
  XMapWindow(mHost, gone);
  XSync(mHost, False);
  EXPECT_EQ(hostErrors, 1);
  window.Close();
  XSetErrorHandler(before);
}

// The host destroys its window before removing the view: closing must not end the process.
TEST_F(X11WindowTest, ClosingAfterTheHostDestroyedTheParentIsHarmless) {
  X11ChildWindow window(mClient);
  // This parent is nested in the fixture's own, so it can be destroyed here while TearDown still
  // finds mParent to destroy.
  Window parent = XCreateSimpleWindow(mHost, mParent, 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(mHost, parent);
  XSync(mHost, False);
  ASSERT_TRUE(window.Open(parent, kWidth, kHeight));
  RunLoop(window, 50);
  const int ticks = mClient.ticks;
  // The server destroys child windows along with their parent, so the window's id is already dead
  // when Close runs.
  XDestroyWindow(mHost, parent);
  XSync(mHost, False);
  RunLoop(window, 100);
  EXPECT_FALSE(window.IsShowing());
  // RunLoop calls OnTimer before it first polls the descriptor, so one tick may pass before the
  // window hears of the destruction.
  EXPECT_LE(mClient.ticks, ticks + 1);  // no frames for a window that is gone
  window.Close();
  EXPECT_FALSE(window.IsOpen());
}

TEST_F(X11WindowTest, OpeningAndClosingFiftyTimesLeaksNoConnectionOrWindow) {
  {
    // One opening and closing comes first, so that descriptors a first use may leave open for good
    // are part of the baseline and not taken for a leak.
    X11ChildWindow warmUp(mClient);
    ASSERT_TRUE(warmUp.Open(mParent, kWidth, kHeight));
  }
  const int descriptors = OpenDescriptors();
  for (int i = 0; i < 50; ++i) {
    X11ChildWindow window(mClient);
    ASSERT_TRUE(window.Open(mParent, kWidth, kHeight));
    RunLoop(window, 2);
    window.Close();
    EXPECT_EQ(window.GetFd(), -1);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // Asking the server for the parent's children finds windows left behind even if their objects
  // are gone. Xlib allocates the list, so it is released with XFree, and it is null when there are
  // no children.
  XQueryTree(mHost, mParent, &root, &parent, &children, &count);
  if (children) XFree(children);
  EXPECT_EQ(count, 0u);
}

// One control: red left half, blue right half; it records the presses it gets.
class HalvesControl : public IControl {
 public:
  HalvesControl() : IControl(IRECT(0, 0, kWidth, kHeight)) {}
  // The halves are drawn in logical units, so the control needs no change when the screen scale
  // does.
  void Draw(IGraphics& g) override {
    g.FillRect(IColor(255, 255, 0, 0), IRECT(0, 0, kWidth / 2, kHeight));
    g.FillRect(IColor(255, 0, 0, 255), IRECT(kWidth / 2, 0, kWidth, kHeight));
  }
  void OnMouseDown(float x, float y, const IMouseMod&) override {
    ++presses;
    lastX = x;
    lastY = y;
  }
  void OnMouseDblClick(float, float, const IMouseMod&) override { ++doubleClicks; }
  int presses = 0, doubleClicks = 0;
  float lastX = -1, lastY = -1;
};

// The host's side of IGraphicsX11: descriptor and timer driven as a run loop would.
void RunGraphics(IGraphicsX11& graphics, int milliseconds) {
  // The timer runs on every turn, also when the descriptor ended the wait early, so ticks can come
  // faster than the interval. Should the descriptor be -1, poll ignores it and simply waits.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    graphics.OnRunLoopTimer();
    pollfd p{graphics.GetRunLoopFd(), POLLIN, 0};
    if (poll(&p, 1, graphics.GetRunLoopTimerInterval()) > 0) graphics.OnRunLoopFd();
  }
}

// The platform's graphics factory makes this back end, with the background the caller gives.
TEST_F(X11WindowTest, TheFactoryMakesAnX11GraphicsObjectThatShowsItsBackgroundBeyondTheFrame) {
  PlatformGraphicsOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.background = IColor(255, 8, 10, 12);
  std::unique_ptr<IGraphics> made(MakePlatformGraphics(nullptr, options));
  auto* graphics = dynamic_cast<IGraphicsX11*>(made.get());
  ASSERT_NE(graphics, nullptr);
  EXPECT_EQ(graphics->FPS(), 60);
  graphics->AttachControl(new HalvesControl);
  // The host's window handle is an X id carried in a pointer-sized value, not an address, hence
  // the cast through uintptr_t.
  ASSERT_NE(graphics->OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(mParent))), nullptr);
  // The window becomes 392 x 850 around a 260 x 820 frame, which leaves a strip 132 wide on the
  // right and one 30 high below.
  XResizeWindow(mHost, mParent, 392, kHeight + 30);
  XResizeWindow(mHost, graphics->GetChildWindow().GetWindow(), 392, kHeight + 30);
  XSync(mHost, False);
  RunGraphics(*graphics, 250);
  EXPECT_EQ(PixelAt(10, 400), 0xFF0000u);
  EXPECT_EQ(PixelAt(259, 400), 0x0000FFu);
  // The background of 8, 10, 12 reads back as 0x080A0C, and column 260 is the first one outside
  // the frame.
  EXPECT_EQ(PixelAt(260, 400), 0x080A0Cu);
  EXPECT_EQ(PixelAt(391, 849), 0x080A0Cu);
  EXPECT_EQ(PixelAt(100, 825), 0x080A0Cu);  // below the frame too
  graphics->CloseWindow();
}

TEST_F(X11WindowTest, GraphicsObjectShowsItsFrameAndTakesPressesInLogicalPixelsAtEveryScale) {
  IGraphicsX11 graphics(nullptr, kWidth, kHeight, 60, 1.0f);
  auto* control = new HalvesControl;
  graphics.AttachControl(control);
  EXPECT_EQ(graphics.GetRunLoopFd(), -1);
  void* window = graphics.OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)));
  ASSERT_NE(window, nullptr);
  // 60 frames a second are 16.67 ms apart; the interval is expected in whole milliseconds, rounded
  // down.
  EXPECT_EQ(graphics.GetRunLoopTimerInterval(), 16);
  RunGraphics(graphics, 250);
  EXPECT_EQ(PixelAt(10, 400), 0xFF0000u);
  EXPECT_EQ(PixelAt(250, 400), 0x0000FFu);

  struct Case {
    float scale;
    int deviceX, deviceY;
    float logicalX, logicalY;
  };
  // The same device position is pressed at both scales: at 2.0, device 100, 200 must arrive as
  // logical 50, 100.
  for (const Case& c : {Case{1.0f, 100, 200, 100.0f, 200.0f}, Case{2.0f, 100, 200, 50.0f, 100.0f}}) {
    graphics.SetScreenScale(c.scale);
    RunGraphics(graphics, 100);
    XWindowAttributes attributes;
    // The size comes from the server and not from the graphics object's own account of it. At
    // scale 2.0 it must be 520 x 1640, though the parent stays smaller.
    XGetWindowAttributes(mHost, graphics.GetChildWindow().GetWindow(), &attributes);
    EXPECT_EQ(attributes.width, static_cast<int>(kWidth * c.scale));
    EXPECT_EQ(attributes.height, static_cast<int>(kHeight * c.scale));
    // The times work out as 10000 and 20000, too far apart for the second press to count as a
    // double-click, which would leave lastX and lastY unchanged.
    SendPress(graphics.GetChildWindow().GetWindow(), Button1, c.deviceX, c.deviceY,
              static_cast<unsigned long>(c.scale * 10000));
    RunGraphics(graphics, 50);
    EXPECT_EQ(control->lastX, c.logicalX) << "scale " << c.scale;
    EXPECT_EQ(control->lastY, c.logicalY) << "scale " << c.scale;
  }
  graphics.CloseWindow();
  EXPECT_EQ(graphics.GetRunLoopFd(), -1);
}

// The host's run loop as a Linux host offers it: it records what the plug-in registers and
// calls the handlers when the test says so.
class RecordingRunLoop : public vst3::IRunLoop {
 public:
  virtual ~RecordingRunLoop() = default;
  vst3::tresult KELVANE_VST3_CALL queryInterface(const vst3::TUID, void** obj) override {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  // The references are only counted and never delete the object, which lives on the test's stack.
  // The test compares the count at the end.
  vst3::uint32 KELVANE_VST3_CALL addRef() override { return static_cast<vst3::uint32>(++refs); }
  vst3::uint32 KELVANE_VST3_CALL release() override { return static_cast<vst3::uint32>(--refs); }
  // The run loop takes its own reference, which keeps the handler alive until ReleaseHandlers,
  // even after it was unregistered.
  vst3::tresult KELVANE_VST3_CALL registerEventHandler(vst3::IEventHandler* handler, int descriptor) override {
    handler->addRef();
    eventHandler = handler;
    fd = descriptor;
    return vst3::kResultOk;
  }
  vst3::tresult KELVANE_VST3_CALL unregisterEventHandler(vst3::IEventHandler* handler) override {
    if (handler != eventHandler) return vst3::kInvalidArgument;
    // The pointer is kept on purpose, so the test can still call the handler after the editor has
    // closed.
    unregisteredEvents++;
    return vst3::kResultOk;
  }
  vst3::tresult KELVANE_VST3_CALL registerTimer(vst3::ITimerHandler* handler, vst3::uint64 ms) override {
    handler->addRef();
    timerHandler = handler;
    interval = ms;
    return vst3::kResultOk;
  }
  vst3::tresult KELVANE_VST3_CALL unregisterTimer(vst3::ITimerHandler* handler) override {
    if (handler != timerHandler) return vst3::kInvalidArgument;
    unregisteredTimers++;
    return vst3::kResultOk;
  }
  // The host's loop for a while: the timer every interval, the descriptor when readable.
  void Run(int milliseconds) {
    // Both handlers must be registered before this runs, as neither pointer is checked here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      timerHandler->onTimer();
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(interval)) > 0) eventHandler->onFDIsSet(fd);
    }
  }
  // Gives back the references taken at registration. Clearing the pointers lets a later check tell
  // a new registration from an old one.
  void ReleaseHandlers() {
    if (eventHandler) eventHandler->release();
    if (timerHandler) timerHandler->release();
    eventHandler = nullptr;
    timerHandler = nullptr;
  }

  // The count starts at 1 for the test itself, so 1 at the end means the editor returned every
  // reference it took.
  int refs = 1;
  vst3::IEventHandler* eventHandler = nullptr;
  vst3::ITimerHandler* timerHandler = nullptr;
  int fd = -1;
  vst3::uint64 interval = 0;
  int unregisteredEvents = 0, unregisteredTimers = 0;
};

class RunLoopEditor : public IEditorDelegate {
 public:
  RunLoopEditor() {
    // The function captures this, so it is only good for the object that built it; a copied editor
    // would still hand out graphics tied to the first one.
    mMakeGraphicsFunc = [this]() -> IGraphics* { return new IGraphicsX11(this, kWidth, kHeight, 60, 1.0f); };
    mLayoutFunc = [](IGraphics* g) { g->AttachControl(new HalvesControl); };
  }
};

TEST_F(X11WindowTest, TheHostsRunLoopDrivesTheEditorFromOpeningToClosing) {
  RecordingRunLoop runLoop;
  RunLoopEditor editor;
  // The run loop is set before the editor opens, because the test expects both handlers to be
  // registered once OpenEditor returns.
  editor.SetHostRunLoop(&runLoop);
  editor.OpenEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)));
  auto* graphics = dynamic_cast<IGraphicsX11*>(editor.GetUI());
  ASSERT_NE(graphics, nullptr);
  ASSERT_NE(runLoop.eventHandler, nullptr);
  ASSERT_NE(runLoop.timerHandler, nullptr);
  EXPECT_EQ(runLoop.fd, graphics->GetRunLoopFd());
  EXPECT_EQ(runLoop.interval, 16u);
  runLoop.Run(250);
  EXPECT_GT(graphics->GetChildWindow().GetTickCount(), 5);
  EXPECT_EQ(PixelAt(10, 400), 0xFF0000u);
  EXPECT_EQ(PixelAt(250, 400), 0x0000FFu);

  editor.CloseEditor();
  EXPECT_EQ(editor.GetUI(), nullptr);
  EXPECT_EQ(runLoop.unregisteredEvents, 1);
  EXPECT_EQ(runLoop.unregisteredTimers, 1);
  // A host that still calls a handler it holds after closing reaches nothing.
  runLoop.timerHandler->onTimer();
  // The descriptor number is left over from the closed connection, and the handler exists only
  // through the run loop's reference, so the references may be released only after these calls.
  runLoop.eventHandler->onFDIsSet(runLoop.fd);
  runLoop.ReleaseHandlers();

  // Every opening registers anew.
  editor.OpenEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)));
  ASSERT_NE(runLoop.timerHandler, nullptr);
  runLoop.Run(50);
  editor.CloseEditor();
  runLoop.ReleaseHandlers();
  editor.SetHostRunLoop(nullptr);
  // Taking the run loop away from the editor comes first, so that a reference it may hold is
  // returned before the count is checked.
  EXPECT_EQ(runLoop.refs, 1);
  EXPECT_EQ(runLoop.unregisteredTimers, 2);
}

TEST_F(X11WindowTest, WithoutARunLoopTheEditorStillOpensAndCloses) {
  // No run loop is set here, so nothing drives the window; only opening and closing are checked.
  RunLoopEditor editor;
  editor.OpenEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)));
  ASSERT_NE(editor.GetUI(), nullptr);
  editor.CloseEditor();
  EXPECT_EQ(editor.GetUI(), nullptr);
}

}  // namespace
}  // namespace kelvane
