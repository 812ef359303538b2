#pragma once

#include <string>

#include "tools/kelvane-meter/FileMeter.h"

namespace kelvane::meter_tool {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 600;

// A timeline of the whole file as PNG bytes, drawn offscreen with the graphics layer: peak and
// RMS per channel with the short-term loudness above, correlation below, the checks' limits
// where given, axes, labels and the file's name. False with `error` set on failure.
bool DrawPlot(const FileReport& report, const Options& options, std::string& png, std::string& error);

}  // namespace kelvane::meter_tool
