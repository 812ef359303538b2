#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kelvane-meter/FileMeter.h"
#include "tools/kelvane-meter/Options.h"

namespace kelvane::meter_tool {

// The figures a single file's report adds below its readings: loudness and true peak, the
// extremes of balance and correlation over the file, and the checks.
std::string FileFigures(const FileReport& report);

// What the inputs of a batch stand for: every file given, and the sound files of every folder
// given (recursively, sorted by path), in the order given.
struct BatchInputs {
  struct File {
    std::string path;      // as given or found
    std::string relative;  // its outputs' name under -o: the path under its folder, or the file name
  };
  std::vector<File> files;
  std::vector<std::string> emptyFolders;  // folders without a single sound file
  std::vector<std::string> skipped;       // other files found in the folders
};
BatchInputs CollectInputs(const std::vector<std::string>& inputs);

// A failed check's lines for --quiet, each starting with the file's name.
std::string FailedCheckLines(const FileReport& report);

// The summary table, one row per file in the order of `reports`.
std::string BatchTable(const std::vector<FileReport>& reports);
// The same figures as CSV, one row per file.
std::string BatchCsv(const std::vector<FileReport>& reports);

// Many files: metered in parallel, then the table. The exit status is that of the worst file:
// 1 (a failure of the plug-in or an output) over 2 (bad input) over 3 (a failed check).
int RunBatch(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kelvane::meter_tool
