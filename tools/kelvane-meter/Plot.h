#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/kelvane-meter/FileMeter.h"

namespace kelvane::meter_tool {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 600;

// A timeline of the whole file as PNG bytes, drawn offscreen with the graphics layer: peak and
// RMS per channel with the short-term loudness above, correlation below, the checks' limits
// where given, axes, labels and the file's name. False with `error` set on failure.
bool DrawPlot(const FileReport& report, const Options& options, std::string& png, std::string& error);

// The time axis of a plot of `duration` seconds: about ten ticks at 1, 2 or 5 times a power of
// ten, in seconds, or in minutes past ten of them, each label as printed.
struct TimeAxis {
  const char* unit;  // "s" or "min"
  double unitSeconds;
  std::vector<std::pair<double, std::string>> ticks;  // seconds and label
};
TimeAxis MakeTimeAxis(double duration);

}  // namespace kelvane::meter_tool
