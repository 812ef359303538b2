// Frame cost of a meter-shaped frame at scales 1, 2 and 3, as a ratio to one plain copy of a
// whole frame of the same device size measured in the same run; the decoded-image cache's
// memory with eight editors open at scale 2; and the cost per covered pixel of one shape of
// 201 x 201 pixels, a rectangle, the same rectangle as a polygon and a rounded rectangle, opaque
// and at alpha 128, the last two also as a ratio to the rectangle.
//
// The frame: the 780 x 2460 faceplate and an overlay fitted to 260 x 820, 74 tick rectangles,
// six seven-segment readouts (about 60 lines), two balance/correlation markers, two peak strips
// with six-stop gradients, two segmented RMS bars (about 450 small rectangles), two dynamic bars
// with two-stop gradients and two more gradient fills.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/IGraphicsOffscreen.h"
#include "platform/graphics/Raster.h"
#include "resources/EmbeddedImages.h"

namespace {

using namespace kelvane;

// Measures drawing cost at two levels: whole frames through the offscreen graphics, and single
// shapes through the rasteriser directly. kRegistered fills the benchmark list during static
// initialisation, before main runs it. For a frame, Editor builds the graphics and a panel, the
// loop writes new numbers into the panel's public values, and OnTick makes the panel draw from
// them. The elapsed time is then divided by a copy of an equally large buffer, timed straight
// after the loop. The image cache is shared by the whole process, so its benchmark empties it
// before building editors.
struct MeterValues {
  float peak[2] = {-6.0f, -8.0f};
  float rms[2] = {-14.0f, -16.0f};
  float dynamic[2] = {8.0f, 8.0f};
  float readout[6] = {-3.1f, -2.7f, -14.2f, 8.1f, 8.3f, -15.9f};
  float balance = 0.5f, correlation = 0.8f;
};

// Maps decibels to a y that grows downwards: 0 dB and above give the top, 219.01, and -48 dB and
// below the bottom, 678.26. For -6 dB the result is 219.01 + 6/48 * 459.25 = 276.42.
float LevelY(float db) { return 219.01367f + std::clamp(-db, 0.0f, 48.0f) / 48.0f * 459.24805f; }

void Readout(IGraphics& g, float value, float x, float y, float width) {
  // Indexed by digit; bit b switches on stroke seg[b] below, so the two orders must stay in step.
  // The entry for 1, 0x06, has bits 1 and 2 set and draws the two right-hand strokes.
  static const int kCodes[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  char text[24];
  const int n = std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(value));
  // Characters share the width with gaps of 0.5 between them, but no cell is wider than 6.8.
  // "-3.1" in a width of 36.6 would get 8.77 per cell, is capped at 6.8, and the 28.7 units used
  // are then centred.
  const float cell = std::min((width - static_cast<float>(n - 1) * 0.5f) / static_cast<float>(n), 6.8f);
  float cx = x + (width - (cell * static_cast<float>(n) + static_cast<float>(n - 1) * 0.5f)) * 0.5f;
  const IColor white(255, 241, 245, 246);
  for (int i = 0; i < n; ++i) {
    const float l = cx + 1.3f, r = cx + cell - 1.3f, top = y + 1, mid = y + 6, bottom = y + 11;
    if (text[i] >= '0' && text[i] <= '9') {
      const int code = kCodes[text[i] - '0'];
      const float seg[7][4] = {{l, top, r, top},    {r, top, r, mid}, {r, mid, r, bottom}, {l, bottom, r, bottom},
                               {l, mid, l, bottom}, {l, top, l, mid}, {l, mid, r, mid}};
      for (int b = 0; b < 7; ++b) {
        if (code & (1 << b)) g.DrawLine(white, seg[b][0], seg[b][1], seg[b][2], seg[b][3], nullptr, 1.18f);
      }
    } else if (text[i] == '-') {
      g.DrawLine(white, cx + 1, mid, cx + cell - 1, mid, nullptr, 1.1f);
    } else if (text[i] == '.') {
      g.FillRect(white, IRECT(cx + cell * 0.5f, y + 10, cx + cell * 0.5f + 1.4f, y + 11.4f));
    }
    cx += cell + 0.5f;
  }
}

class MeterLikePanel : public IControl {
 public:
  MeterLikePanel(const IRECT& bounds, IBitmap faceplate, IBitmap overlay)
      : IControl(bounds), mFaceplate(std::move(faceplate)), mOverlay(std::move(overlay)) {}
  // Frame writes to values directly and notifies nobody, so the panel has to report itself dirty
  // at every tick for new numbers to be drawn.
  bool IsDirty() override { return true; }

  // Order matters, because later calls paint over earlier ones: the images lie at the bottom, and
  // the translucent highlights come last since they fall inside the two RMS bars.
  void Draw(IGraphics& g) override {
    g.DrawFittedBitmap(mFaceplate, GetRECT());
    g.DrawFittedBitmap(mOverlay, GetRECT());
    // 37 ticks on each side, every third one longer and thicker. The pitch is 31.83 * 0.4004 =
    // 12.75 units, and rounding centres each tick on a whole unit: tick 1 lands on 231.76 and
    // moves to 232.
    for (int i = 0; i <= 36; ++i) {
      const float y = std::round((static_cast<float>(i) * 31.833334f + 547.0f) * 0.400390625f);
      const float len = i % 3 ? 2.6f : 3.6f, t = i % 3 ? 1.05f : 1.25f;
      const IColor c = i % 3 ? IColor(255, 212, 223, 220) : IColor(255, 244, 247, 246);
      g.FillRect(c, IRECT(103.31378f - len, y - t / 2, 103.31378f, y + t / 2));
      g.FillRect(c, IRECT(157.06744f, y - t / 2, 157.06744f + len, y + t / 2));
    }
    // Balance and correlation run from -1 to 1 and are brought to 0..1 here, so the default
    // balance of 0.5 becomes 0.75.
    Marker(g, 99.697266f, values.balance * 0.5f + 0.5f, IColor(255, 87, 247, 96));
    Marker(g, 138.53516f, values.correlation * 0.5f + 0.5f, IColor(255, 0, 196, 242));
    const float rx[6] = {48.03519f, 177.65396f, 48.41642f, 91.4956f, 132.28738f, 178.03519f};
    const float ry[6] = {167.36328f, 167.36328f, 186.58203f, 186.58203f, 186.58203f, 186.58203f};
    const float rw[6] = {36.59824f, 36.217007f, 36.217007f, 36.979473f, 37.360703f, 35.073315f};
    for (int i = 0; i < 6; ++i) Readout(g, values.readout[i], rx[i], ry[i], rw[i]);
    PeakStrip(g, 45.7478f, values.peak[0]);
    RmsBar(g, 57.18475f, 17.917889f, values.rms[0]);
    DynamicBar(g, 108.651024f, 17.917889f, values.dynamic[0]);
    DynamicBar(g, 134.95601f, 16.774193f, values.dynamic[1]);
    RmsBar(g, 186.42229f, 17.155424f, values.rms[1]);
    PeakStrip(g, 212.34604f, values.peak[1]);
    // Two static glass highlights.
    for (float x : {60.0f, 189.0f}) {
      g.PathClear();
      g.PathRect(IRECT(x, 212.0f, x + 4.0f, 690.0f));
      g.PathFill(IPattern::CreateLinearGradient(x, 0, x + 4.0f, 0,
                                                {{IColor(40, 255, 255, 255), 0.0f}, {IColor(0, 255, 255, 255), 1.0f}}));
    }
  }

  MeterValues values;

 private:
  static void Marker(IGraphics& g, float top, float p, const IColor& c) {
    // The clamp keeps the marker's centre between 32.02 and 227.98; a p of 0.75 puts it at 178.99.
    const float x = std::clamp(p, 0.0f, 1.0f) * 195.95308f + 32.02346f;
    g.FillRect(c, IRECT(x - 2.2f, top, x + 2.2f, top + 14.5f));
    g.FillRect(IColor(150, c.R, c.G, c.B), IRECT(x - 0.7f, top - 0.4f, x + 0.7f, top + 14.6f));
  }
  static void PeakStrip(IGraphics& g, float x, float db) {
    const float top = 219.01367f, bottom = top + 459.24805f, y = LevelY(db);
    // At -48 dB or less y equals bottom and there is nothing to fill, yet the red mark below is
    // still drawn.
    if (bottom > y) {
      g.PathClear();
      g.PathRect(IRECT(x, y, x + 3.2f, bottom));
      // The gradient runs over the full column and not just the filled part, so a given height
      // keeps its colour while the level moves.
      g.PathFill(IPattern::CreateLinearGradient(x, top, x, bottom,
                                                {{IColor(255, 213, 108, 14), 0.0f},
                                                 {IColor(255, 238, 141, 26), 0.07105493f},
                                                 {IColor(255, 251, 184, 67), 0.14210986f},
                                                 {IColor(255, 252, 226, 174), 0.19710985f},
                                                 {IColor(255, 250, 242, 222), 0.58f},
                                                 {IColor(255, 244, 245, 236), 1.0f}}));
    }
    // The red mark sits 2 dB above the level. LevelY clamps it, so from -2 dB upwards it stays at
    // the top of the scale.
    const float yh = LevelY(db + 2.0f) - 0.9f;
    g.FillRect(IColor(255, 255, 51, 44), IRECT(x - 0.4f, yh, x + 3.6f, yh + 2.1f));
  }
  static void RmsBar(IGraphics& g, float x, float width, float db) {
    const float top = 219.01367f, height = 459.24805f, yv = LevelY(db);
    // Segments 1.5 high are stacked from the fixed bottom edge at a pitch of 1.65, so a level
    // change adds or removes them only at the upper end. At -14 dB the bar has 197 of them; at -48
    // dB it has none.
    for (float l = top + height - 1.5f; l >= yv; l += -1.65f) {
      // Turns the segment's own top edge back into decibels, the inverse of LevelY, so the colour
      // depends on where the segment sits and not on the bar's level.
      const float o = (l - top) * -48.0f / height;
      const IColor c = o < -25.0f   ? IColor(255, 241, 242, 226)
                       : o < -16.0f ? IColor(255, 251, 225, 165)
                                    : IColor(255, 255, 165, 21);
      g.FillRect(c, IRECT(x + 0.7f, l, x + width - 0.7f, l + 1.5f));
    }
    const float yh = LevelY(db + 1.5f) - 1.1f;
    g.FillRect(IColor(255, 255, 51, 44), IRECT(x + 0.2f, yh, x + width - 0.2f, yh + 2.4f));
  }
  static void DynamicBar(IGraphics& g, float x, float width, float db) {
    // This bar hangs down from the top at 12.75 units per dB: 8 dB gives 102 units, and the clamp
    // at 24 dB limits it to about 306.
    const float top = 219.01367f, t = 458.84766f / 36.0f * std::clamp(db, 0.0f, 24.0f);
    // The edge lines below start up to 0.4 under the top, so a shorter bar would give them empty
    // or inverted rectangles.
    if (t <= 0.4f) return;
    g.PathClear();
    g.PathRect(IRECT(x + 0.6f, top, x + width - 0.6f, top + t));
    g.PathFill(IPattern::CreateLinearGradient(x + 0.6f, top, x + 0.6f, top + t,
                                              {{IColor(255, 39, 228, 248), 0.0f}, {IColor(255, 0, 183, 230), 1.0f}}));
    g.FillRect(IColor(255, 44, 233, 253), IRECT(x + 1.25f, top + 0.3f, x + 2.0f, top + t));
    g.FillRect(IColor(255, 0, 168, 218), IRECT(x + width - 1.4f, top + 0.4f, x + width - 0.65f, top + t));
  }

  IBitmap mFaceplate, mOverlay;
};

struct Editor {
  std::unique_ptr<IGraphicsOffscreen> g;
  // Points at the control attached to g and is kept only to reach its values; nothing here deletes
  // it.
  MeterLikePanel* panel = nullptr;

  explicit Editor(float scale) {
    g = std::make_unique<IGraphicsOffscreen>(nullptr, 260, 820, 60, scale);
    const auto& face = resources::kFaceplate;
    const auto& over = resources::kFixedScale;
    IBitmap faceplate = g->LoadBitmap(face.name, face.data, face.size);
    IBitmap overlay = g->LoadBitmap(over.name, over.data, over.size);
    g->AttachPanelBackground(IColor(255, 8, 10, 12));
    panel = new MeterLikePanel(g->GetBounds(), faceplate, overlay);
    g->AttachControl(panel);
    // Paints the first frame during construction, so the timed loop in Frame starts from an editor
    // that has already been drawn once.
    g->OnTick();
  }
};

// Seconds for one copy of a whole frame of w x h device pixels, measured now.
double CopySeconds(int w, int h) {
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  const int reps = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) {
    // Changes one source byte before each copy, so that no copy merely repeats the last one; the
    // modulo keeps the index inside the buffer, which must not be empty.
    from[static_cast<size_t>(i) % bytes] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
}

enum class Change { Everything, BarsOnly };

// The sines keep peaks within -15..-3 dB, RMS within -21..-11 dB and dynamics within 5..9 dB,
// clear of every clamp, so the bars really move. The second channel runs one radian ahead of the
// first.
void MoveBars(MeterValues& v, int frame) {
  const float t = static_cast<float>(frame) * 0.11f;
  for (int c = 0; c < 2; ++c) {
    v.peak[c] = -9.0f + 6.0f * std::sin(t + static_cast<float>(c));
    v.rms[c] = -16.0f + 5.0f * std::sin(t * 0.7f + static_cast<float>(c));
    v.dynamic[c] = 7.0f + 2.0f * std::sin(t * 0.9f + static_cast<float>(c));
  }
}

void Frame(benchmark::State& state, float scale, Change change) {
  Editor editor(scale);
  // Everything: every tile is rasterised at every tick, as without change detection.
  if (change == Change::Everything) editor.g->SetIncremental(false);
  int frame = 0;
  long tiles = 0, painted = 0;
  double pixels = 0, commands = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    MeterValues& v = editor.panel->values;
    MoveBars(v, ++frame);
    if (change == Change::Everything) {
      // Each readout moves by 0.7 per frame and wraps within -20.0..19.9, so the text has three to
      // five characters. In frame 1 the first readout shows -19.3.
      for (int i = 0; i < 6; ++i) v.readout[i] = -20.0f + static_cast<float>((frame * 7 + i * 13) % 400) * 0.1f;
      v.balance = std::sin(static_cast<float>(frame) * 0.05f);
      v.correlation = std::cos(static_cast<float>(frame) * 0.05f);
    }
    editor.g->OnTick();
    tiles += editor.g->LastFrameStats().tilesInvalidated;
    painted += editor.g->LastFrameStats().tilesPainted;
    pixels += static_cast<double>(editor.g->LastFrameStats().pixelsPainted);
    commands += editor.g->LastFrameStats().commands;
  }
  const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(state.iterations());
  // Timed after the loop has ended, so the copies do not count towards perFrame.
  const double copy = CopySeconds(editor.g->FrameWidth(), editor.g->FrameHeight());
  state.counters["frame_copies"] = perFrame / copy;
  state.counters["copy_us"] = copy * 1e6;
  const double n = static_cast<double>(state.iterations());
  // Average share of the device pixels painted per frame; 100 means as many pixels painted as the
  // frame holds.
  state.counters["pixels_painted_%"] =
      100.0 * pixels / n / (static_cast<double>(editor.g->FrameWidth()) * editor.g->FrameHeight());
  state.counters["commands"] = commands / n;
  (void)tiles;
  (void)painted;
}

void CacheMemory(benchmark::State& state) {
  // Drops images cached by earlier benchmarks, which would otherwise count towards the figures
  // below.
  bitmap_cache::Clear();
  std::vector<std::unique_ptr<Editor>> editors;
  for (auto _ : state) {
    editors.clear();
    for (int i = 0; i < 8; ++i) editors.push_back(std::make_unique<Editor>(2.0f));
  }
  // Load the third image too, as the editor does.
  for (auto& e : editors) {
    const auto& ticks = resources::kFloatTicks;
    e->g->LoadBitmap(ticks.name, ticks.data, ticks.size);
  }
  state.counters["cache_MB"] = static_cast<double>(bitmap_cache::MemoryBytes()) / (1024.0 * 1024.0);
  state.counters["entries"] = bitmap_cache::NEntries();
  // Starting with 8.0 makes the whole product floating point. Eight buffers of 520 x 1640 pixels
  // at 4 bytes each come to about 26 MB.
  state.counters["frame_buffers_MB"] =
      8.0 * editors[0]->g->FrameWidth() * editors[0]->g->FrameHeight() * 4 / (1024.0 * 1024.0);
}

enum class Shape { Rect, Polygon, RoundedRect };

// One shape filled into a 256 x 256 buffer, at fractional corners, per iteration.
void ShapeFill(benchmark::State& state, Shape shape, int alpha) {
  // The shape spans 27.3..228.3 by 27.6..228.6: the fractional edges cover border pixels only in
  // part, and the clip at 256 never cuts it.
  constexpr float kL = 27.3f, kT = 27.6f, kSize = 201.0f, kRadius = 24.0f;
  raster::PixelBuffer buffer;
  buffer.Resize(256, 256);
  const raster::PixelRect clip{0, 0, 256, 256};
  const raster::Paint paint = raster::Paint::FromColor(IColor(alpha, 200, 120, 40));
  std::vector<float> xs, ys;
  double area = static_cast<double>(kSize) * static_cast<double>(kSize);
  if (shape == Shape::Polygon) {
    xs = {kL, kL + kSize, kL + kSize, kL};
    ys = {kT, kT, kT + kSize, kT + kSize};
  } else if (shape == Shape::RoundedRect) {
    // Each corner a quarter circle of 12 straight pieces.
    const float cx[4] = {kL + kSize - kRadius, kL + kSize - kRadius, kL + kRadius, kL + kRadius};
    const float cy[4] = {kT + kRadius, kT + kSize - kRadius, kT + kSize - kRadius, kT + kRadius};
    for (int corner = 0; corner < 4; ++corner) {
      // Thirteen points per corner, 52 in all. Corner 0 is the top right and turns from straight
      // up to straight right, so the corner centres must keep this clockwise order for the
      // straight sides to join up.
      for (int k = 0; k <= 12; ++k) {
        const double a = (static_cast<double>(corner) - 1.0 + k / 12.0) * 1.5707963267948966;
        xs.push_back(cx[corner] + kRadius * static_cast<float>(std::cos(a)));
        ys.push_back(cy[corner] + kRadius * static_cast<float>(std::sin(a)));
      }
    }
    const double r = static_cast<double>(kRadius);
    // Takes off what four quarter circles leave uncovered, about 494 of 40401 pixels. The 12-piece
    // corners cover some 5 pixels less than true arcs, too little to matter per pixel.
    area -= (4.0 - 3.14159265358979) * r * r;
  }
  const auto fill = [&](Shape what) {
    if (what == Shape::Rect) {
      raster::FillRect(buffer, clip, {kL, kT, kL + kSize, kT + kSize}, paint);
    } else {
      raster::FillPolygon(buffer, clip, xs.data(), ys.data(), static_cast<int>(xs.size()), false, paint);
    }
    benchmark::DoNotOptimize(buffer.pixels.data());
    benchmark::ClobberMemory();
  };
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) fill(shape);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["ns_per_px"] = seconds * 1e9 / static_cast<double>(state.iterations()) / area;
  // The rectangle is the baseline of the ratio below, so it has none of its own.
  if (shape == Shape::Rect) return;
  // As a ratio to the rectangle of the same alpha and size, per covered pixel: the two timed in
  // turn, in batches, so that both meet the same machine; the median of the batches' ratios.
  constexpr int kBatches = 41, kFills = 200;
  const auto batch = [&](Shape what) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFills; ++i) fill(what);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ratios;
  for (int b = 0; b < kBatches; ++b) {
    const double rect = batch(Shape::Rect), own = batch(shape);
    ratios.push_back(own / area / (rect / (static_cast<double>(kSize) * static_cast<double>(kSize))));
  }
  // With an odd 41 batches, index 20 holds the true median once nth_element has run, so a few
  // disturbed batches do not shift the result.
  std::nth_element(ratios.begin(), ratios.begin() + kBatches / 2, ratios.end());
  state.counters["x_rect"] = ratios[kBatches / 2];
}

// The initialiser runs for its side effect, the registrations; the value itself carries nothing.
// The lambdas run later, from main, so they capture scale, shape and alpha by value.
const bool kRegistered = [] {
  for (float scale : {1.0f, 2.0f, 3.0f}) {
    char name[64];
    std::snprintf(name, sizeof(name), "Frame/everything/scale:%g", static_cast<double>(scale));
    benchmark::RegisterBenchmark(name, [scale](benchmark::State& s) {
      Frame(s, scale, Change::Everything);
    })->Unit(benchmark::kMicrosecond);
    std::snprintf(name, sizeof(name), "Frame/bars_only/scale:%g", static_cast<double>(scale));
    benchmark::RegisterBenchmark(name, [scale](benchmark::State& s) {
      Frame(s, scale, Change::BarsOnly);
    })->Unit(benchmark::kMicrosecond);
  }
  const std::pair<const char*, Shape> shapes[] = {
      {"rect", Shape::Rect}, {"polygon", Shape::Polygon}, {"rounded_rect", Shape::RoundedRect}};
  for (const auto& named : shapes) {
    for (int alpha : {255, 128}) {
      char name[64];
      std::snprintf(name, sizeof(name), "Shape/%s/alpha:%d", named.first, alpha);
      // Copied out of the local array, which no longer exists when the benchmark runs.
      const Shape shape = named.second;
      benchmark::RegisterBenchmark(name, [shape, alpha](benchmark::State& s) {
        ShapeFill(s, shape, alpha);
      })->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("ImageCache/8_editors/scale:2", CacheMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
