#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/MeterReadings.h"
#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/ChannelLayout.h"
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
  float truePeakDb;     // the highest of any channel over the last 100 ms; likewise
};

// A check's verdict. A check on a figure that does not exist is "not measured", which fails.
struct CheckResult {
  std::string name;    // "target_lufs", "max_true_peak", "min_correlation", "silent_channels", "non_finite"
  double limit = 0.0;  // the target, the maximum or the minimum
  double value = 0.0;  // what the file measured
  bool measured = false;
  bool pass = false;
  double tolerance = 0.0;  // either side of the target
  std::string shown;       // the value as the report prints it, with the digits the verdict needs
  std::string detail;      // the channels a channel check names
  const char* Verdict() const { return !measured ? "not measured" : pass ? "pass" : "FAIL"; }
};

// One file alone measures on this many threads: decoding and the plug-in on the caller's,
// loudness on one more, true peak on four.
inline constexpr int kMostThreadsPerFile = 6;

// Where one file's outputs go; empty paths: not wanted.
struct FileJob {
  std::string input;       // the path as given or found; empty for the demonstration programme
  std::string source;      // the heading's name for it
  std::string outputStem;  // the outputs' path without its ending; empty: no pictures
  std::string csvPath;     // the 100 ms readings
  std::string plotPath;
  std::vector<double> atSeconds;   // extra pictures; times past the end are left out with a warning
  int threads = 1;                 // threads of the measurement, this one included
  ThreadBudget* budget = nullptr;  // the batch's free cores, for more threads as they come free
};

// A picture or text made while measuring, put in place only when writing.
struct PendingFile {
  std::string kind;  // "csv", "picture", "picture at 2.5 s"
  std::string path;
  std::string bytes;
};

// An output put in place: its kind ("csv", "picture", "picture at 2.5 s", "plot", "json") and path.
struct WrittenFile {
  std::string kind;
  std::string path;
};

// The figures of one channel over the whole file, whatever the plug-in sees.
struct ChannelFigures {
  double samplePeakDb = 0.0;  // minus infinity for digital silence
  double rmsDb = 0.0;         // sine-referenced, like the meter's: a full-scale sine reads 0 dB
  double dcOffset = 0.0;      // the mean sample value, full scale 1
  int64_t clipped = 0;        // samples at or above full scale
  int64_t nonFinite = 0;      // NaN or infinite samples, metered as silence
  bool infinite = false;      // among them an infinity: the true peak is infinite too
  double truePeakDb = 0.0;
  bool Silent() const;
};

// A channel is silent when no sample reaches this.
inline constexpr double kSilentChannelDb = -80.0;

// Everything known about one metered file.
struct FileReport {
  FileJob job;
  int status = kExitOk;  // kExitOk, kExitFailure or kExitBadInput; checks are apart
  std::string error;     // one line, without the program name
  std::vector<std::string> warnings;
  bool measured = false;  // the figures below exist (an output may still have failed)
  std::string description;
  double sampleRate = 0.0;
  int channels = 0;  // every channel of the file
  int64_t frames = 0;
  double Duration() const { return sampleRate > 0.0 ? static_cast<double>(frames) / sampleRate : 0.0; }
  ChannelLayout layout;
  int MeterChannels() const { return channels > 1 ? 2 : 1; }  // the plug-in gets the first two

  MeterReadings final{};
  std::vector<std::pair<double, MeterReadings>> atReadings;  // each --at picture's readings
  // Extremes over the 100 ms marks where there was signal.
  bool hadSignal = false;
  float balanceMin = 0.0f, balanceMax = 0.0f, correlationMin = 0.0f, correlationMax = 0.0f;
  std::vector<ChannelFigures> channelFigures;  // every channel
  LoudnessFigures loudness;
  std::vector<TimelinePoint> timeline;  // filled only when the job wants a plot
  std::vector<CheckResult> checks;
  std::vector<PendingFile> pending;  // made while measuring, for the writing stage
  std::vector<WrittenFile> written;  // in order
  std::vector<std::string> outputErrors;

  bool PassedChecks() const;
  // The names of the silent channels, "L, R"; empty when every channel carries signal.
  std::string SilentChannels() const;
  int64_t NonFiniteSamples() const;
  int64_t ClippedSamples() const;
  double HighestTruePeak() const;  // over every channel
};

// Why a figure does not exist ("too short for integrated loudness", "no signal"), or nullptr.
const char* IntegratedStatus(const FileReport& r);
const char* RangeStatus(const FileReport& r);
const char* MomentaryStatus(const FileReport& r);
const char* ShortTermStatus(const FileReport& r);
const char* CorrelationStatus(const FileReport& r);
const char* TruePeakStatus(double truePeakDb);

// Whether the options ask for the check that every channel carries signal.
bool WantsSilentChannelCheck(const Options& o);

// Measuring: meters `input` through a fresh plug-in instance, measures its loudness and
// whole-file figures beside it and runs the checks. Writes no file: pictures and the CSV wait
// in `pending`. Failures come back in the report's status and error. A progress line goes to
// `progress` when it is a terminal.
FileReport MeasureFile(AudioInput& input, const Options& options, const FileJob& job, std::FILE* progress = nullptr);

// Writing: draws the plot and puts the pending files in place, each whole or not at all ("-":
// to `standardOutput`). A failed output is added to outputErrors and sets kExitFailure; the
// figures stay.
void WriteFileOutputs(FileReport& report, const Options& options, std::FILE* standardOutput = stdout);

// Opens job.input, measures it and writes its outputs; a file that cannot be opened reports
// kExitBadInput.
FileReport MeterPath(const Options& options, const FileJob& job, std::FILE* progress = nullptr);

// A mark counts as signal when either channel's RMS is above this.
inline constexpr float kSignalRmsDb = -60.0f;

}  // namespace kelvane::meter_tool
