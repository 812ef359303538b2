// Cost of one full editor frame (faceplate, overlay and every element) on the offscreen back end,
// with readings that change every frame as under music, as a ratio to one plain copy of the
// frame's device pixels measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/MusicReadings.h"
#include "editor/EditorLayout.h"
#include "editor/MeterPanel.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "plugin/KelvaneMeter.h"

namespace kelvane {
namespace {

using bench::MusicAt;

using Clock = std::chrono::steady_clock;

void EditorFrame(benchmark::State& state, float scale, bool floating) {
  KelvaneMeter meter;
  meter.model.floatScale = floating;
  // The plug-in's own layout on the offscreen back end at the given display scale.
  IGraphicsOffscreen graphics(&meter, kEditorWidth, kEditorHeight, kEditorFps, scale);
  graphics.OpenWindow(nullptr);
  LayoutEditor(graphics, meter.model);
  // Frames a display refresh apart, so the bars move as far per frame as they do on screen.
  int64_t now = 0;
  for (int i = 0; i < graphics.NControls(); ++i) {
    if (auto* panel = dynamic_cast<MeterPanel*>(graphics.GetControl(i))) panel->SetClock([&now] { return now; });
  }
  graphics.OnTick();  // the first frame paints everything
  const uint32_t* pixels = graphics.FramePixels();
  const size_t bytes = static_cast<size_t>(graphics.FrameWidth()) * graphics.FrameHeight() * sizeof(uint32_t);
  std::vector<uint32_t> copy(bytes / sizeof(uint32_t));

  double frameSeconds = 0.0, copySeconds = 0.0, pixelsPainted = 0.0;
  int frame = 1;
  for (auto _ : state) {
    meter.model.publishedReadings.Store(MusicAt(frame++));
    now += 16'666'667;
    const auto t0 = Clock::now();
    graphics.OnTick();
    const auto t1 = Clock::now();
    pixelsPainted += static_cast<double>(graphics.LastFrameStats().pixelsPainted);
    std::memcpy(copy.data(), pixels, bytes);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    frameSeconds += std::chrono::duration<double>(t1 - t0).count();
    copySeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  const IFrameStats& stats = graphics.LastFrameStats();
  state.counters["tiles_painted"] = stats.tilesPainted;
  state.counters["tiles_invalidated"] = stats.tilesInvalidated;
  state.counters["commands"] = stats.commands;
  state.counters["frame_us"] = frameSeconds / n * 1e6;
  state.counters["copy_us"] = copySeconds / n * 1e6;
  state.counters["ratio_to_copy"] = frameSeconds / copySeconds;
  state.counters["device_px"] = static_cast<double>(bytes / sizeof(uint32_t));
  state.counters["pixels_painted_%"] = 100.0 * pixelsPainted / n / static_cast<double>(bytes / sizeof(uint32_t));
}

BENCHMARK_CAPTURE(EditorFrame, scale1_float, 1.0f, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EditorFrame, scale2_float, 2.0f, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EditorFrame, scale3_float, 3.0f, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EditorFrame, scale1_fixed, 1.0f, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EditorFrame, scale3_fixed, 3.0f, false)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
