// Editor CPU cost while open at 60 frames a second under music-like readings: the X11 back end
// (frame loop, copying the changed regions into the window's surface, XPutImage) on a private
// Xvfb server, as a ratio to the offscreen back end's frame cost at the same pace, measured in
// the same run. CPU time of this process; the X server's own work is not in it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "bench/support/MusicReadings.h"
#include "editor/EditorLayout.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/IRunLoopClient.h"
#include "plugin/KelvaneMeter.h"
#include "tests/support/PrivateXvfb.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kelvane {
namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A private Xvfb for the whole run, unless DISPLAY names a server already.
class XServer {
 public:
  XServer() {
    if (!std::getenv("DISPLAY")) mXvfb.Start();
  }
  ~XServer() { mXvfb.Stop(); }

 private:
  testing::PrivateXvfb mXvfb;
};

XServer& Server() {
  static XServer server;
  return server;
}

std::map<float, double> gOffscreenFrameCpu;  // seconds per frame by scale, set by the offscreen runs

// paced: one frame every 16.7 ms as in a host, so each frame starts with cold caches like a
// window's; unpaced: frames back to back.
void Offscreen(benchmark::State& state, float scale, bool paced) {
  KelvaneMeter meter;
  IGraphicsOffscreen graphics(&meter, kEditorWidth, kEditorHeight, kEditorFps, scale);
  graphics.SetBackEndScale(scale);
  LayoutEditor(graphics, meter.model);
  graphics.OpenWindow(nullptr);
  graphics.OnTick();
  int frame = 0;
  double cpu = 0.0;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    meter.model.publishedReadings.Store(bench::MusicAt(frame++));
    const double t0 = CpuSeconds();
    graphics.OnTick();
    const double t1 = CpuSeconds();
    cpu += t1 - t0;
    state.SetIterationTime(t1 - t0);
    if (paced) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
  }
  const double perFrame = cpu / static_cast<double>(state.iterations());
  if (paced) gOffscreenFrameCpu[scale] = perFrame;
  state.counters["frame_cpu_us"] = perFrame * 1e6;
  state.counters["cpu_percent_at_60fps"] = perFrame * 60.0 * 100.0;
}

// The editor opened by the plug-in's own callbacks in a host window, ticked at 60 frames a
// second by a run loop as a host would: the timer, and the X connection when readable.
void X11Editor(benchmark::State& state, float scale) {
  Server();
  Display* host = XOpenDisplay(nullptr);
  if (!host) {
    state.SkipWithError("no X server");
    return;
  }
  const Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1000, 1000, 0, 0, 0);
  XMapWindow(host, parent);
  XSync(host, False);
  KelvaneMeter meter;
  meter.SetEditorScale(scale);
  meter.OpenEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  auto* client = dynamic_cast<IRunLoopClient*>(meter.GetUI());
  if (!client || client->GetRunLoopFd() < 0) {
    state.SkipWithError("the editor did not open an X11 window");
    return;
  }
  auto drain = [client] {
    pollfd p{client->GetRunLoopFd(), POLLIN, 0};
    while (poll(&p, 1, 0) > 0) client->OnRunLoopFd();
  };
  for (int i = 0; i < 10; ++i) {  // mapped, exposed, first full frame
    client->OnRunLoopTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    drain();
  }
  int frame = 0;
  double cpu = 0.0;
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  auto next = start;
  for (auto _ : state) {
    meter.model.publishedReadings.Store(bench::MusicAt(frame++));
    const double t0 = CpuSeconds();
    client->OnRunLoopTimer();
    drain();
    const double t1 = CpuSeconds();
    cpu += t1 - t0;
    state.SetIterationTime(t1 - t0);
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perFrame = cpu / static_cast<double>(state.iterations());
  state.counters["frame_cpu_us"] = perFrame * 1e6;
  state.counters["cpu_percent_at_60fps"] = (CpuSeconds() - cpuStart) / wall * 100.0;
  if (gOffscreenFrameCpu[scale] > 0.0) state.counters["ratio_to_offscreen"] = perFrame / gOffscreenFrameCpu[scale];
  meter.CloseEditor();
  XDestroyWindow(host, parent);
  XCloseDisplay(host);
}

BENCHMARK_CAPTURE(Offscreen, scale1, 1.0f, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Offscreen, scale1_paced, 1.0f, true)->UseManualTime()->Iterations(180)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Offscreen, scale2_paced, 2.0f, true)->UseManualTime()->Iterations(180)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(X11Editor, scale1, 1.0f)->UseManualTime()->Iterations(180)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(X11Editor, scale2, 2.0f)->UseManualTime()->Iterations(180)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
