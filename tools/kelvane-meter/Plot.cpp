/*
 * Draws one metered file's timeline as a PNG. DrawPlot gets the font and hands DrawPng a callback,
 * in which a PlotPage paints heading, time grid, levels, correlation and frames, later parts over
 * earlier ones. A trace takes two steps: Columns reduces the timeline's points to one value per
 * pixel column, then the free function Trace joins the filled columns with lines. Grid and traces
 * share one duration and the fixed areas below, so a tick and a point of the same time land on the
 * same x.
 */
#include "tools/kelvane-meter/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/kelvane-meter/ToolDrawing.h"

namespace kelvane::meter_tool {

namespace {

// Plain colours on white, the channels told apart by hue, RMS as the paler twin of its peak.
constexpr IColor kBackground{255, 255, 255, 255};
constexpr IColor kInk{255, 30, 30, 30};
constexpr IColor kGrid{255, 225, 225, 225};
constexpr IColor kAxis{255, 150, 150, 150};
// Indexed by meter channel, 0 for the legend's L and 1 for R; kRms uses the same order.
constexpr IColor kPeak[2] = {{255, 40, 90, 200}, {255, 200, 60, 40}};
constexpr IColor kRms[2] = {{255, 140, 170, 230}, {255, 235, 160, 140}};
constexpr IColor kShortTerm{255, 20, 20, 20};
// Also colours the heading's second line when a check has failed.
constexpr IColor kLimit{255, 210, 0, 140};
constexpr IColor kCorrelation{255, 30, 140, 80};
constexpr IColor kTruePeak{255, 235, 130, 0};

// The width, 1050, is also the number of columns a trace is reduced to. On a page 1200 wide this
// leaves 70 on the left for the scale's numbers and 80 on the right for the limits' labels.
constexpr float kLeft = 70.0f, kRight = 1120.0f;  // the plot area's edges; labels go beside
// 330 high for 60 dB, which is 5.5 per dB.
constexpr IRECT kLevelArea{kLeft, 90.0f, kRight, 420.0f};
constexpr IRECT kCorrelationArea{kLeft, 460.0f, kRight, 560.0f};
// Correlation's -1 and +1 lie a little inside the frame, so that a trace there stays visible.
constexpr IRECT kCorrelationScale{kLeft, 465.0f, kRight, 555.0f};
// Lower levels are drawn on the bottom edge. The floor is the lowest grid line too, and limits at
// or below it get no line.
constexpr float kFloorDb = -60.0f;

// The plot's text, in the ink colour unless given.
void Text(IGraphics& g, const faceplate::Font& font, const std::string& text, float em, Align align, float x,
          float capMiddle, IColor colour = kInk) {
  DrawText(g, font, text, em, align, x, capMiddle, colour);
}

// A figure with `decimals` decimals and a unit; `sign` shows plus signs too.
std::string Number(double value, int decimals, const char* unit = "", bool sign = false) {
  // snprintf cuts a longer text to the buffer. As an example, -14.26 with one decimal and " LUFS"
  // gives "-14.3 LUFS".
  char text[64];
  if (sign)
    std::snprintf(text, sizeof(text), "%+.*f%s", decimals, value, unit);
  else
    std::snprintf(text, sizeof(text), "%.*f%s", decimals, value, unit);
  return text;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
double NiceStep(double span, int count) {
  // The span must be above 0 for the logarithm. A span of 20 with 10 ticks gives raw 2 and a step
  // of 2; a span of 95 gives raw 9.5, power 1 and a step of 10.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10.0 * power;
}

// One value per pixel column: the largest (or smallest) of the points that fall in it.
std::vector<float> Columns(const std::vector<TimelinePoint>& points, double duration,
                           float (*value)(const TimelinePoint&), bool largest) {
  const auto width = static_cast<size_t>(kRight - kLeft);
  // NaN marks a column that no point has reached; Trace skips such columns.
  std::vector<float> columns(width, std::nanf(""));
  for (const TimelinePoint& p : points) {
    // In a file of 20 s, a point at 5 s gives 262.5 and so column 262. A point at the very end
    // gives 1050, which the min brings back to the last column, 1049.
    const auto column = std::min(
        width - 1, static_cast<size_t>(static_cast<double>(p.seconds) / duration * static_cast<double>(width)));
    float v = value(p);
    // A reading that does not exist leaves its column as it was, so the trace is bridged across
    // it.
    if (std::isnan(v)) continue;
    v = std::max(v, -1000.0f);  // the loudness of silence lies on the floor
    float& c = columns[column];
    c = std::isnan(c) ? v : largest ? std::max(c, v) : std::min(c, v);
  }
  return columns;
}

// Values outside low to high run along the area's edge. A trace with only one filled column draws
// nothing, since a line needs two.
void Trace(IGraphics& g, const std::vector<float>& columns, const IRECT& area, float low, float high, IColor colour,
           float thickness) {
  // y grows downwards, hence the subtraction from the bottom: -30 dB in the level area is 420 -
  // 0.5 * 330 = 255.
  auto y = [&](float v) { return area.B - (std::clamp(v, low, high) - low) / (high - low) * area.H(); };
  // Columns without a point of their own (a short file spreads its points) are bridged.
  size_t last = columns.size();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (std::isnan(columns[i])) continue;
    // `last` starts at columns.size(), meaning no filled column yet, so the first one only sets
    // the starting point.
    if (last < columns.size())
      g.DrawLine(colour, area.L + static_cast<float>(last), y(columns[last]), area.L + static_cast<float>(i),
                 y(columns[i]), nullptr, thickness);
    last = i;
  }
}

// Dashes of 7 with gaps of 5; the last dash is cut at the area's right edge.
void DashedLevel(IGraphics& g, const IRECT& area, float y, IColor colour) {
  for (float x = area.L; x < area.R; x += 12.0f) g.DrawLine(colour, x, y, std::min(x + 7.0f, area.R), y, nullptr, 1.5f);
}

// One plot's drawing: the file, its figures and the options' limits.
struct PlotPage {
  // The references are borrowed, so a page must not outlive the Draw call that makes it.
  IGraphics& g;
  const faceplate::Font& font;
  const FileReport& r;
  const Options& o;
  // At least 0.1 s, and so possibly longer than r.Duration(), which the heading prints.
  double duration;

  // Does not clamp, so callers keep `db` from the floor to 0: -60 gives 420, -14 gives 167, 0
  // gives 90.
  static float LevelY(double db) {
    constexpr double floor = static_cast<double>(kFloorDb);
    return kLevelArea.B - static_cast<float>((db - floor) / -floor) * kLevelArea.H();
  }
  // +1 lies at 465, 0 at 510 and -1 at 555.
  static float CorrelationY(double v) {
    return kCorrelationScale.B - static_cast<float>(v + 1.0) * 0.5f * kCorrelationScale.H();
  }
  void Trace(float (*value)(const TimelinePoint&), bool largest, const IRECT& area, float low, float high,
             IColor colour, float thickness) const {
    // The qualified name is needed because this member hides the free function of the same name.
    meter_tool::Trace(g, Columns(r.timeline, duration, value, largest), area, low, high, colour, thickness);
  }

  // The file and its main figures.
  void Heading() const {
    Text(g, font, r.job.source, 17.0f, Align::Left, kLeft, 22.0f);
    std::string figures = r.description + ", " + Number(r.Duration(), 1, " s");
    if (r.loudness.measured)
      figures += "   integrated " + Number(r.loudness.integratedLufs, 1, " LUFS") + ", range " +
                 Number(r.loudness.rangeLu, 1, " LU") + ", true peak " + Number(r.HighestTruePeak(), 1, " dBTP");
    // A file without checks gets no verdict at all, so a missing word is not read as a pass.
    if (!r.checks.empty()) figures += r.PassedChecks() ? "   checks: pass" : "   checks: FAIL";
    Text(g, font, figures, 12.0f, Align::Left, kLeft, 46.0f, r.PassedChecks() ? kInk : kLimit);
  }

  // The time axis under both areas.
  void TimeGrid() const {
    const TimeAxis axis = MakeTimeAxis(duration);
    // The first value is in seconds even when the label counts minutes, so it can be divided by
    // the duration directly.
    for (const auto& [seconds, label] : axis.ticks) {
      const float x = kLeft + static_cast<float>(seconds / duration) * (kRight - kLeft);
      for (const IRECT* area : {&kLevelArea, &kCorrelationArea}) g.DrawLine(kGrid, x, area->T, x, area->B);
      Text(g, font, label, 11.0f, Align::Centre, x, kCorrelationArea.B + 14.0f);
    }
    Text(g, font, std::string("time (") + axis.unit + ")", 11.0f, Align::Right, kRight, kCorrelationArea.B + 32.0f);
  }

  // Levels from the floor to full scale: the true peak under the channels' traces, the
  // short-term loudness over them, the dBTP limit against the true peak.
  void Levels() const {
    // Multiples of ten are exact in float, so the loop reaches 0 and draws the line at full scale.
    for (float db = kFloorDb; db <= 0.0f; db += 10.0f) {
      const float y = LevelY(static_cast<double>(db));
      g.DrawLine(kGrid, kLeft, y, kRight, y);
      Text(g, font, Number(static_cast<double>(db), 0), 11.0f, Align::Right, kLeft - 8.0f, y);
    }
    Text(g, font, "dB", 11.0f, Align::Right, kLeft - 8.0f, kLevelArea.T - 14.0f);
    using Pick = float (*)(const TimelinePoint&);
    // Lambdas without captures convert to plain function pointers, as Columns takes them; the
    // channel cannot be captured, hence one lambda per channel.
    const Pick rms[2] = {[](const TimelinePoint& p) { return p.rmsDb[0]; },
                         [](const TimelinePoint& p) { return p.rmsDb[1]; }};
    const Pick peak[2] = {[](const TimelinePoint& p) { return p.peakDb[0]; },
                          [](const TimelinePoint& p) { return p.peakDb[1]; }};
    if (r.loudness.measured)
      Trace([](const TimelinePoint& p) { return p.truePeakDb; }, true, kLevelArea, kFloorDb, 0.0f, kTruePeak, 1.0f);
    // Two loops, not one, so that the peak traces of both channels lie over both RMS traces.
    for (int c = 0; c < r.MeterChannels(); ++c) Trace(rms[c], true, kLevelArea, kFloorDb, 0.0f, kRms[c], 1.5f);
    for (int c = 0; c < r.MeterChannels(); ++c) Trace(peak[c], true, kLevelArea, kFloorDb, 0.0f, kPeak[c], 1.0f);
    if (r.loudness.measured)
      Trace([](const TimelinePoint& p) { return p.shortTermLufs; }, true, kLevelArea, kFloorDb, 0.0f, kShortTerm, 2.0f);
    constexpr double floor = static_cast<double>(kFloorDb);
    // LevelY does not clamp, so a limit of +1 dBTP would be drawn above the frame; such a limit
    // gets no line and no label.
    if (!std::isnan(o.maxTruePeak) && o.maxTruePeak > floor && o.maxTruePeak <= 0.0) {
      DashedLevel(g, kLevelArea, LevelY(o.maxTruePeak), kLimit);
      Text(g, font, Number(o.maxTruePeak, 1, " dBTP"), 10.0f, Align::Left, kRight + 6.0f, LevelY(o.maxTruePeak),
           kLimit);
    }
    // The target shares the dB scale and takes the colour of the short-term loudness trace it is
    // compared with by eye.
    if (!std::isnan(o.targetLufs) && o.targetLufs > floor && o.targetLufs <= 0.0) {
      DashedLevel(g, kLevelArea, LevelY(o.targetLufs), kShortTerm);
      Text(g, font, Number(o.targetLufs, 1, " LUFS"), 10.0f, Align::Left, kRight + 6.0f, LevelY(o.targetLufs));
    }
  }

  // Correlation from -1 to +1, a little inside its frame.
  void Correlation() const {
    for (float v : {-1.0f, 0.0f, 1.0f}) {
      const float y = CorrelationY(static_cast<double>(v));
      g.DrawLine(v == 0.0f ? kAxis : kGrid, kLeft, y, kRight, y);
      // Zero is written out because the signed format would print "+0".
      Text(g, font, v == 0.0f ? "0" : Number(static_cast<double>(v), 0, "", true), 11.0f, Align::Right, kLeft - 8.0f,
           y);
    }
    Text(g, font, "correlation", 11.0f, Align::Left, kLeft, kCorrelationArea.T - 12.0f);
    // Keeps the smallest value of a column, unlike the level traces: the limit is a minimum, and a
    // short dip must not vanish among higher neighbours.
    Trace([](const TimelinePoint& p) { return p.correlation; }, false, kCorrelationScale, -1.0f, 1.0f, kCorrelation,
          1.5f);
    // Needs no range test like the levels' limits, as the command line accepts only -1 to 1.
    if (!std::isnan(o.minCorrelation)) {
      const float y = CorrelationY(o.minCorrelation);
      DashedLevel(g, kCorrelationArea, y, kLimit);
      Text(g, font, Number(o.minCorrelation, 2, "", true), 10.0f, Align::Left, kRight + 6.0f, y, kLimit);
    }
  }

  // The areas' frames and the legend.
  void FramesAndLegend() const {
    for (const IRECT* area : {&kLevelArea, &kCorrelationArea}) {
      g.DrawLine(kAxis, area->L, area->T, area->R, area->T);
      g.DrawLine(kAxis, area->L, area->B, area->R, area->B);
      g.DrawLine(kAxis, area->L, area->T, area->L, area->B);
      g.DrawLine(kAxis, area->R, area->T, area->R, area->B);
    }
    struct Key {
      const char* label;
      IColor colour;
      float thickness;
    };
    // Listed in reading order and only for what this file has: a mono file gets no R entries, an
    // unmeasured one no loudness entries.
    std::vector<Key> keys = {{"peak L", kPeak[0], 1.0f}, {"RMS L", kRms[0], 1.5f}};
    if (r.MeterChannels() > 1) keys.insert(keys.end(), {{"peak R", kPeak[1], 1.0f}, {"RMS R", kRms[1], 1.5f}});
    if (r.loudness.measured)
      keys.insert(keys.end(), {{"true peak", kTruePeak, 1.0f}, {"short-term loudness (LUFS)", kShortTerm, 2.0f}});
    // The loudness target does not count here; its line has its own label and the short-term
    // colour.
    if (!std::isnan(o.maxTruePeak) || !std::isnan(o.minCorrelation)) keys.push_back({"limits", kLimit, 1.5f});
    float x = kRight;
    // Set from the right edge backwards, which aligns the row right without measuring its total
    // width first. The reverse order keeps "peak L" leftmost.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      const float width = font.Ink(it->label, 11.0f, 0.0f).x1;
      x -= width;
      Text(g, font, it->label, 11.0f, Align::Left, x, kLevelArea.T - 14.0f);
      g.DrawLine(it->colour, x - 24.0f, kLevelArea.T - 14.0f, x - 6.0f, kLevelArea.T - 14.0f, nullptr,
                 it->thickness + 1.0f);
      // The line sample reaches 24 left of the label, so 16 remain before the next entry.
      x -= 40.0f;
    }
  }
};

void Draw(IGraphics& g, const faceplate::Font& font, const FileReport& r, const Options& o) {
  g.FillRect(kBackground, g.GetBounds());
  // The lower bound keeps the divisions by duration defined, so a file with no audio still gets
  // its axes.
  const PlotPage page{g, font, r, o, std::max(r.Duration(), 0.1)};
  page.Heading();
  page.TimeGrid();
  page.Levels();
  page.Correlation();
  page.FramesAndLegend();
}

}  // namespace

// The duration must be above 0. For 1200 s the span is 20 min and the step 2, so the second tick
// is 120 s with the label "2"; exactly 600 s still counts in seconds.
TimeAxis MakeTimeAxis(double duration) {
  const bool minutes = duration > 600.0;
  TimeAxis axis{minutes ? "min" : "s", minutes ? 60.0 : 1.0, {}};
  const double span = duration / axis.unitSeconds;
  const double step = NiceStep(span, 10);
  // As many decimals as the step needs, so that no two ticks read the same.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  // Multiplying by i keeps rounding errors from adding up, and the 1e-9 keeps a last tick that
  // rounding puts just past the span, as 3 * 0.1 does with 0.3.
  for (int i = 0; i * step <= span + 1e-9; ++i)
    axis.ticks.emplace_back(i * step * axis.unitSeconds, Number(i * step, decimals));
  return axis;
}

bool DrawPlot(const FileReport& report, const Options& options, std::string& png, std::string& error) {
  const faceplate::Font* font = ToolFont();
  // The comma expression sets the message and returns false in one statement.
  if (!font) return error = "cannot read the plot's font " + ToolFontPath(), false;
  if (!DrawPng(
          kPlotWidth, kPlotHeight, 1.0f, [&](IGraphics& g) { Draw(g, *font, report, options); }, png))
    return error = "cannot encode the plot", false;
  return true;
}

}  // namespace kelvane::meter_tool
