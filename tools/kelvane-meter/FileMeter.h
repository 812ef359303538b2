#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/MeterReadings.h"
#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/Loudness.h"
#include "tools/kelvane-meter/Options.h"

namespace kelvane::meter_tool {

// Exit codes, also each file's status in a batch.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;      // the plug-in or an output failed
constexpr int kExitBadInput = 2;     // bad command line or unusable input file
constexpr int kExitCheckFailed = 3;  // a file failed a hand-over check

// A file's status in words: "ok", "bad input" or "failed".
const char* StatusName(int status);

// One point of a file's timeline, every 100 ms of audio.
struct TimelinePoint {
  float seconds;
  float peakDb[2], rmsDb[2];
  float correlation;
  float shortTermLufs;  // minus infinity without loudness or in silence
};

struct CheckResult {
  std::string name;  // "target-lufs", "max-true-peak", "min-correlation"
  double limit;      // the target, the maximum or the minimum
  double value;      // what the file measured
  bool pass;
  double tolerance = 0.0;  // either side of the target
};

// Where one file's outputs go; empty paths: not wanted.
struct FileJob {
  std::string input;   // the path as given or found; empty for the demonstration programme
  std::string source;  // the heading's name for it
  std::string stem;    // output names start with it
  std::string csvPath;
  std::string plotPath;
};

// An output put in place: its kind ("csv", "picture", "picture at 2.5 s", "plot", "json") and path.
struct WrittenFile {
  std::string kind;
  std::string path;
};

// Everything known about one metered file.
struct FileReport {
  FileJob job;
  int status = kExitOk;  // kExitOk, kExitFailure or kExitBadInput; checks are apart
  std::string error;     // one line, without the program name
  std::vector<std::string> warnings;
  std::string description;
  double sampleRate = 0.0;
  int channels = 0;
  int64_t frames = 0;
  double Duration() const { return sampleRate > 0.0 ? static_cast<double>(frames) / sampleRate : 0.0; }

  MeterReadings final{};
  std::vector<std::pair<double, MeterReadings>> atReadings;  // each --at picture's readings
  // Extremes over the 100 ms marks where there was signal.
  bool hadSignal = false;
  float balanceMin = 0.0f, balanceMax = 0.0f, correlationMin = 0.0f, correlationMax = 0.0f;
  LoudnessFigures loudness;
  std::vector<TimelinePoint> timeline;  // filled only when the job wants a plot
  std::vector<CheckResult> checks;
  std::vector<WrittenFile> written;  // in order

  bool PassedChecks() const;
};

// Meters `input` through a fresh plug-in instance, measures its loudness beside it, runs the
// checks and writes the job's outputs (pictures in options.outputDir, CSV, plot), each file
// whole or not at all. Failures come back in the report's status and error. A progress line
// goes to `progress` when it is a terminal.
FileReport MeterFile(AudioInput& input, const Options& options, const FileJob& job, std::FILE* progress = nullptr);

// Opens job.input and meters it; a file that cannot be opened reports kExitBadInput.
FileReport MeterPath(const Options& options, const FileJob& job, std::FILE* progress = nullptr);

// A mark counts as signal when either channel's RMS is above this.
inline constexpr float kSignalRmsDb = -60.0f;

}  // namespace kelvane::meter_tool
