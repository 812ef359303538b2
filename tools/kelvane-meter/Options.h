#pragma once

#include <limits>
#include <string>
#include <vector>

namespace kelvane::meter_tool {

inline constexpr double kNotSet = std::numeric_limits<double>::quiet_NaN();

// What the command line asked for. Defaults are what a plain `kelvane-meter FILE` does.
struct Options {
  std::vector<std::string> inputs;  // files and folders in the order given; none: the demonstration
  std::string outputDir;            // where pictures, plots and per-file CSVs go; empty: none
  bool pictures = true;             // the editor's pictures, when there is an output folder
  std::vector<double> atSeconds;    // extra pictures at these audio times, ascending, no duplicates
  int scale = 1;                    // picture scale: 1, 2 or 3
  int blockSize = 512;              // frames per process call
  bool floatScale = true;           // the editor's Float box
  bool doublePrecision = false;     // 64-bit buffers instead of 32-bit
  std::string csvPath;              // empty: no CSV
  int jobs = 0;                     // files metered at once; 0: one per core
  std::string jsonPath;             // empty: no JSON; "-": standard output
  bool quiet = false;               // errors and failed checks only
  bool plot = false;                // a timeline picture per file
  // Hand-over checks; NaN: not asked for.
  double targetLufs = kNotSet;
  double tolerance = 1.0;        // LU either side of the target
  double maxTruePeak = kNotSet;  // dBTP
  double minCorrelation = kNotSet;
  int silentChannels = -1;  // the check that every channel carries signal: 1 on, 0 off, -1 with any check
  bool showHelp = false;
  bool showVersion = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(int argc, const char* const* argv);

const char* UsageText();

}  // namespace kelvane::meter_tool
