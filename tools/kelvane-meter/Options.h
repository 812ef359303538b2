#pragma once

#include <string>
#include <vector>

namespace kelvane::meter_tool {

// What the command line asked for. Defaults are what a plain `kelvane-meter FILE` does.
struct Options {
  std::string inputPath;           // empty: the built-in demonstration programme
  std::string outputDir = ".";     // where the pictures go
  std::vector<double> atSeconds;   // extra pictures at these audio times, ascending, no duplicates
  int scale = 1;                   // picture scale: 1, 2 or 3
  int blockSize = 512;             // frames per process call
  bool floatScale = true;          // the editor's Float box
  bool doublePrecision = false;    // 64-bit buffers instead of 32-bit
  std::string csvPath;             // empty: no CSV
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
