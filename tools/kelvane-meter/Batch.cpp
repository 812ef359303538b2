/*
 * Meters a batch of sound files in parallel and reports on them as a table, CSV, JSON or lines of
 * failed checks. RunBatch drives the work: it expands the inputs into files, makes one job per
 * file, lets MeterAll fill one report per job, then folds the reports into counts and an exit
 * status. The text functions read nothing but finished reports, so they run after all workers have
 * joined. While metering runs, the workers share the job counter, the progress line and the thread
 * budget; each report slot belongs to one worker.
 */
#include "tools/kelvane-meter/Batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "plugin/KelvaneMeterIdentity.h"
#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/Json.h"
#include "tools/kelvane-meter/Progress.h"
#include "tools/kelvane-meter/Report.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kelvane-meter";

// One indented line per check, chosen by the check's name; the last branch takes every name not
// tested before it, so a new kind of check needs a branch of its own here and in ShortName. The
// two leading spaces are relied on by FailedCheckLines, which cuts them off.
std::string CheckLine(const CheckResult& c) {
  char text[240];
  const char* verdict = c.Verdict();
  if (c.name == "target_lufs")
    std::snprintf(text, sizeof(text), "  Integrated loudness %s LUFS, target %s LUFS +/- %s LU: %s\n", c.shown.c_str(),
                  Db(c.limit).c_str(), Db(c.tolerance).c_str(), verdict);
  else if (c.name == "max_true_peak")
    std::snprintf(text, sizeof(text), "  True peak %s dBTP, at most %s dBTP: %s\n", c.shown.c_str(),
                  Db(c.limit).c_str(), verdict);
  else if (c.name == "min_correlation")
    std::snprintf(text, sizeof(text), "  Lowest correlation %s, at least %s: %s\n", c.shown.c_str(),
                  Signed(c.limit).c_str(), verdict);
  else if (c.name == "silent_channels")
    std::snprintf(text, sizeof(text), "  Silent channels: %s: %s\n", c.detail.empty() ? "none" : c.detail.c_str(),
                  verdict);
  else
    std::snprintf(text, sizeof(text), "  Non-finite samples: %s: %s\n", c.detail.empty() ? "none" : c.detail.c_str(),
                  verdict);
  return text;
}

// The table's short name of a check.
std::string ShortName(const CheckResult& c) {
  if (c.name == "target_lufs") return "lufs";
  if (c.name == "max_true_peak") return "tp";
  if (c.name == "min_correlation") return "corr";
  // The detail goes into the verdict, so the table shows which channels were silent and not just
  // that some were.
  if (c.name == "silent_channels") return "silent " + c.detail;
  return "non-finite";
}

// The short names of the failed checks, for the table's last column; "?" marks a check on a
// figure that does not exist.
std::string Verdict(const FileReport& r) {
  // Without a measurement there are no figures to judge, so the status name is the whole verdict.
  if (!r.measured) return StatusName(r.status);
  std::string verdict;
  if (!r.checks.empty()) {
    for (const CheckResult& c : r.checks) {
      if (c.pass) continue;
      // The first failure brings the word FAIL and later ones a comma: a missed loudness target
      // and a true peak without a figure give "FAIL lufs,tp?".
      verdict += verdict.empty() ? "FAIL " : ",";
      verdict += ShortName(c) + (c.measured ? "" : "?");
    }
    // Still empty after the loop means that no check failed. With no checks at all this is not
    // reached, and the verdict stays empty instead of claiming a pass.
    if (verdict.empty()) verdict = "pass";
  }
  // An output that could not be written is reported beside the checks and does not replace them,
  // as in "pass; output failed".
  if (!r.outputErrors.empty()) verdict += verdict.empty() ? "output failed" : "; output failed";
  return verdict.empty() ? "-" : verdict;
}

// A figure, or "-" where it does not exist.
std::string Figure(double value, const char* status) { return status ? "-" : Db(value); }

// Exit statuses by weight: a failure of the tool outweighs bad input, which outweighs a check.
int Worse(int a, int b) {
  // The exit codes do not grow with severity (a failed check is 3, bad input 2, a tool failure 1),
  // so a plain maximum would pick the wrong one. Worse(3, 2) compares weights 1 and 2 and returns
  // 2.
  auto weight = [](int code) {
    return code == kExitFailure ? 3 : code == kExitBadInput ? 2 : code == kExitCheckFailed ? 1 : 0;
  };
  // Equal weights keep the first argument, so folding many statuses from left to right is stable.
  return weight(b) > weight(a) ? b : a;
}

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside:
// a "b".wav becomes "a ""b"".wav".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Empty where a figure does not exist; an infinite true peak (an infinite sample) is "inf".
std::string CsvNumber(double value) {
  if (std::isinf(value) && value > 0.0) return "inf";
  // NaN and minus infinity both end here as an empty field. BatchCsv relies on this and passes NaN
  // for a figure that has no value.
  if (!std::isfinite(value)) return "";
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", value);
  return text;
}

// "metering 3 of 10 done: a.wav, b.wav" on a terminal, redrawn as files start and end.
class BatchProgress {
 public:
  // When the stream is not a terminal, Draw and Clear do nothing, so a log file receives the
  // messages without carriage returns or half-drawn lines.
  BatchProgress(std::FILE* stream, size_t total) : stream_(stream), total_(total), enabled_(IsTerminal(stream)) {}

  void Started(size_t index, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[index] = name;
    Draw();
  }
  // Prints the file's messages above the line, then counts it done.
  void Finished(size_t index, const std::vector<std::string>& messages) {
    // Workers call in from several threads. The lock covers clearing, printing and redrawing as
    // one step, so two files' messages cannot interleave or land on the progress line.
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    for (const std::string& m : messages) std::fprintf(stream_, "%s: %s\n", kProgram, m.c_str());
    running_.erase(index);
    ++done_;
    Draw();
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
  }

 private:
  // Draw and Clear take no lock themselves; the public methods already hold the mutex, which is
  // not recursive.
  void Draw() {
    if (!enabled_) return;
    std::string text = "metering " + std::to_string(done_) + " of " + std::to_string(total_) + " done";
    for (auto it = running_.begin(); it != running_.end(); ++it)
      text += (it == running_.begin() ? ": " : ", ") + it->second;
    // A line that wraps could not be erased with a carriage return, so a longer text keeps its
    // first 76 characters and gets three dots, 79 in all.
    if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
    Clear();
    std::fprintf(stream_, "%s", text.c_str());
    std::fflush(stream_);
    shown_ = text.size();
  }
  void Clear() {
    if (!enabled_ || shown_ == 0) return;
    // Returns to the line's start, overwrites what was shown with as many spaces, and returns
    // again, so the next text starts at column one.
    std::fprintf(stream_, "\r%*s\r", static_cast<int>(shown_), "");
    shown_ = 0;
  }

  static constexpr size_t kWidth = 79;
  std::FILE* stream_;
  size_t total_;
  bool enabled_;
  std::mutex mutex_;
  // Keyed by job index, so the names appear in input order whatever order the files started in,
  // and two files of the same name stay separate entries.
  std::map<size_t, std::string> running_;
  size_t done_ = 0;
  size_t shown_ = 0;
};

}  // namespace

// Builds the text in blocks: a column per channel, then balance and correlation, loudness, and the
// checks. Blocks that do not apply are left out or replaced by a line that says why.
std::string FileFigures(const FileReport& r) {
  std::string out;
  std::vector<std::string> names, peak, rms, dc, clipped, nonFinite;
  bool anyNonFinite = false;
  for (int c = 0; c < r.channels; ++c) {
    const ChannelFigures& f = r.channelFigures[static_cast<size_t>(c)];
    char text[32];
    std::snprintf(text, sizeof(text), "%+.4f", f.dcOffset);
    names.push_back(r.layout.Name(c));
    peak.push_back(Db(f.samplePeakDb));
    rms.push_back(Db(f.rmsDb));
    // A tiny negative offset would print as "-0.0000", for example -0.00003. Below half of the
    // last printed digit the text is fixed to a positive zero.
    dc.push_back(std::fabs(f.dcOffset) < 0.00005 ? "+0.0000" : text);
    clipped.push_back(std::to_string(f.clipped));
    nonFinite.push_back(std::to_string(f.nonFinite));
    anyNonFinite = anyNonFinite || f.nonFinite > 0;
  }
  out += "Whole file, every channel (RMS sine-referenced like the meter):\n";
  out += Line("", names);
  out += Line("Sample peak (dB)", peak);
  out += Line("Overall RMS (dB)", rms);
  out += Line("DC offset", dc);
  out += Line("Clipped samples", clipped);
  if (anyNonFinite) out += Line("Non-finite", nonFinite);
  if (const std::string silent = r.SilentChannels(); !silent.empty())
    out += "  Silent channels: " + silent + " (no sample above " + Db(kSilentChannelDb) + " dBFS)\n";
  out += "\n";
  // Balance and correlation compare channels, so a mono file gets neither the figures nor the
  // remark about a missing signal.
  if (r.hadSignal && r.channels > 1) {
    out += "Over the file, while there is signal:\n";
    out += Line("Min/max balance", Signed(r.balanceMin), Signed(r.balanceMax));
    out += Line("Min/max correl.", Signed(r.correlationMin), Signed(r.correlationMax));
  } else if (r.channels > 1) {
    out += "Over the file: no signal above " + Db(kSignalRmsDb) + " dB RMS (balance and correlation: no signal)\n";
  }
  out += "\n";
  if (r.loudness.measured) {
    const LoudnessFigures& l = r.loudness;
    auto figure = [](double value, const char* status) {
      // A status names the reason why a figure is missing or doubtful; it follows the value here,
      // whereas the batch table shows a bare "-" in its place.
      return status ? (Db(value) + "  (" + status + ")") : Db(value);
    };
    out += "Loudness (EBU R128, " + LoudnessLibrary() + "; LUFS, range in LU";
    out += r.channels > 2 ? "; every channel with its BS.1770 weight, the LFE left out):\n" : "):\n";
    out += Line("Integrated", figure(l.integratedLufs, IntegratedStatus(r)));
    out += Line("Loudness range", figure(l.rangeLu, RangeStatus(r)));
    out += Line("Max short-term", figure(l.maxShortTermLufs, ShortTermStatus(r)));
    out += Line("Max momentary", figure(l.maxMomentaryLufs, MomentaryStatus(r)));
    std::vector<std::string> truePeak;
    for (const ChannelFigures& f : r.channelFigures) truePeak.push_back(Db(f.truePeakDb));
    out += Line("True peak (dBTP)", truePeak);
  } else {
    out += "Loudness: not measured (libebur128 does not take this sample rate)\n";
  }
  out += "\n";
  if (!r.checks.empty()) {
    out += std::string("Checks: ") + (r.PassedChecks() ? "pass" : "FAIL") + "\n";
    for (const CheckResult& c : r.checks) out += CheckLine(c);
    out += "\n";
  }
  return out;
}

// Takes the line of each failed check, drops its two-space indent and puts the file's source in
// front. A file that passes gives an empty string, so quiet mode prints nothing for it.
std::string FailedCheckLines(const FileReport& r) {
  std::string out;
  for (const CheckResult& c : r.checks)
    if (!c.pass) out += r.job.source + ": " + CheckLine(c).substr(2);
  return out;
}

BatchInputs CollectInputs(const std::vector<std::string>& inputs) {
  BatchInputs result;
  for (const std::string& input : inputs) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(input);
    // The error code overload returns false for a path that does not exist, so such an input is
    // kept as a file and gets its own report instead of vanishing from the batch.
    if (!fs::is_directory(folder, ec)) {
      result.files.push_back({input, Utf8FromPath(folder.filename())});
      continue;
    }
    std::vector<BatchInputs::File> found;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The continue still runs it.increment(ec), which sets ec anew, so a failed query on one
      // entry does not end the walk by itself.
      if (!it->is_regular_file(ec)) continue;
      if (std::string file = Utf8FromPath(it->path()); IsSoundFileName(file))
        found.push_back({std::move(file), Utf8FromPath(it->path().lexically_relative(folder))});
      else
        result.skipped.push_back(Utf8FromPath(it->path()));
    }
    if (found.empty()) result.emptyFolders.push_back(input);
    // Directory iteration has no defined order. Sorting within each folder makes rows and numbered
    // output names repeatable, while the inputs themselves keep the order given.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    result.files.insert(result.files.end(), found.begin(), found.end());
  }
  std::sort(result.skipped.begin(), result.skipped.end());
  return result;
}

std::string BatchTable(const std::vector<FileReport>& reports) {
  // Starts at the width of the heading "File". As the maximum over all names it also keeps the
  // subtraction in the row lambda from going below zero.
  size_t nameWidth = 4;
  for (const FileReport& r : reports) nameWidth = std::max(nameWidth, DisplayWidth(r.job.source));
  std::vector<const char*> columns = {"Dur", "Pk L", "Pk R", "RMS L", "RMS R", "Clip", "Corr<"};
  columns.insert(columns.end(), {"LUFS", "LRA", "M max", "S max", "TP"});
  auto row = [&](const std::string& name, const std::vector<std::string>& cells, const std::string& verdict) {
    std::string line = name + std::string(nameWidth - DisplayWidth(name), ' ');
    // Right-aligns a cell in eight columns: "LUFS" gets four spaces before it. A cell of seven or
    // more characters still gets one space, so neighbours never run together.
    for (const std::string& cell : cells) line += std::string(cell.size() < 7 ? 8 - cell.size() : 1, ' ') + cell;
    return line + "  " + verdict + "\n";
  };
  std::string out = row("File", {columns.begin(), columns.end()}, "Check");
  for (const FileReport& r : reports) {
    std::vector<std::string> cells;
    if (r.measured) {
      const MeterReadings& m = r.final;
      const auto& f = r.channelFigures;
      // A mono file has no second channel to index, so its first one fills both RMS columns.
      const size_t second = r.channels > 1 ? 1 : 0;
      char duration[32];
      std::snprintf(duration, sizeof(duration), "%.1f", r.Duration());
      cells = {duration,
               Db(m.maxPeakDb[0]),
               Db(m.maxPeakDb[1]),
               Db(f[0].rmsDb),
               Db(f[second].rmsDb),
               std::to_string(r.ClippedSamples()),
               CorrelationStatus(r) ? "-" : Signed(r.correlationMin)};
      const LoudnessFigures& l = r.loudness;
      cells.insert(cells.end(), {Figure(l.integratedLufs, IntegratedStatus(r)), Figure(l.rangeLu, RangeStatus(r)),
                                 Figure(l.maxMomentaryLufs, MomentaryStatus(r)),
                                 Figure(l.maxShortTermLufs, ShortTermStatus(r)), Db(r.HighestTruePeak())});
    } else {
      // One dash per heading, so the row keeps its shape and the verdict stays in the last column.
      cells.assign(columns.size(), "-");
    }
    out += row(r.job.source, cells, Verdict(r));
  }
  return out;
}

// The header, the measured branch and the run of commas for unmeasured files must agree on the
// number and order of columns; a column added to one has to be added to all three.
std::string BatchCsv(const std::vector<FileReport>& reports) {
  std::string out =
      "file,status,duration_s,format,sample_rate_hz,channels,max_peak_l_db,max_peak_r_db,held_peak_l_db,held_peak_r_db,"
      "rms_l_db,rms_r_db,"
      "rms_hold_l_db,rms_hold_r_db,dynamic_l_db,dynamic_r_db,balance,correlation,balance_min,balance_max,"
      "correlation_min,correlation_max,file_rms_l_db,file_rms_r_db,clipped_samples,non_finite_samples,"
      "integrated_lufs,range_lu,max_short_term_lufs,max_momentary_lufs,true_peak_max_dbtp,silent_channels,check\n";
  for (const FileReport& r : reports) {
    out += CsvField(r.job.source) + "," + StatusName(r.status);
    if (r.measured) {
      const MeterReadings& m = r.final;
      const LoudnessFigures& l = r.loudness;
      // These two flags decide which groups exist: the extremes of balance and correlation need a
      // correlation without a status, and the loudness figures need a loudness measurement.
      const bool s = !CorrelationStatus(r), ld = l.measured;
      const double nan = std::nan("");
      const size_t second = r.channels > 1 ? 1 : 0;
      // The format alone ("WAV 24-bit"): channels and rate have columns of their own.
      out += "," + CsvNumber(r.Duration()) + "," + CsvField(r.description.substr(0, r.description.find(", "))) + "," +
             std::to_string(std::lround(r.sampleRate)) + "," + std::to_string(r.channels);
      for (double v :
           {double(m.maxPeakDb[0]), double(m.maxPeakDb[1]), double(m.heldPeakDb[0]), double(m.heldPeakDb[1]),
            double(m.rmsDb[0]), double(m.rmsDb[1]), double(m.rmsHoldDb[0]), double(m.rmsHoldDb[1]),
            double(m.dynamicDb[0]), double(m.dynamicDb[1]), double(m.balance), double(m.correlation),
            s ? double(r.balanceMin) : nan, s ? double(r.balanceMax) : nan, s ? double(r.correlationMin) : nan,
            s ? double(r.correlationMax) : nan, r.channelFigures[0].rmsDb, r.channelFigures[second].rmsDb})
        out += "," + CsvNumber(v);
      out += "," + std::to_string(r.ClippedSamples()) + "," + std::to_string(r.NonFiniteSamples());
      for (double v : {ld && !IntegratedStatus(r) ? l.integratedLufs : nan, ld && !RangeStatus(r) ? l.rangeLu : nan,
                       ld && !ShortTermStatus(r) ? l.maxShortTermLufs : nan,
                       ld && !MomentaryStatus(r) ? l.maxMomentaryLufs : nan, ld ? r.HighestTruePeak() : nan})
        out += "," + CsvNumber(v);
      out += "," + CsvField(r.SilentChannels());
    } else {
      // Thirty columns lie between status and check. Thirty commas leave them all empty, and the
      // comma before the verdict below opens the last one, for 33 fields in total.
      out += std::string(30, ',');
    }
    const std::string verdict = Verdict(r);
    // The table's "-" becomes an empty field. A verdict that lists several checks contains commas
    // and is therefore quoted.
    out += "," + CsvField(verdict == "-" ? "" : verdict) + "\n";
  }
  return out;
}

namespace {

std::vector<FileJob> BatchJobs(const Options& o, const BatchInputs& inputs) {
  // Output names keep the file's path under its folder; a name met again gets a number.
  std::vector<FileJob> jobs;
  // Counts how often each stem was met. With "out" as the folder, sub/a.wav gives "out/sub/a", and
  // sub/a.aiff, which has the same stem, gives "out/sub/a-2" or the reverse, by their order in the
  // inputs.
  std::map<std::string, int> seen;
  for (const BatchInputs::File& file : inputs.files) {
    FileJob job;
    job.input = job.source = file.path;
    job.atSeconds = o.atSeconds;
    // Without an output folder the job keeps its output paths unset.
    if (!o.outputDir.empty()) {
      const fs::path relative = PathFromUtf8(file.relative);
      std::string stem = Utf8FromPath(PathFromUtf8(o.outputDir) / relative.parent_path() / relative.stem());
      if (const int n = ++seen[stem]; n > 1) stem += "-" + std::to_string(n);
      if (o.pictures) job.outputStem = stem;
      if (!o.csvPath.empty()) job.csvPath = stem + "-readings.csv";
      if (o.plot) job.plotPath = stem + "-plot.png";
    }
    jobs.push_back(job);
  }
  return jobs;
}

// Meters every job, as many at once as `threads`, in a stable order of reports.
// A worker with no file left hands its threads to the files still running.
std::vector<FileReport> MeterAll(const Options& o, std::vector<FileJob> jobs, size_t threads, ThreadBudget& budget,
                                 std::FILE* err) {
  std::vector<FileReport> reports(jobs.size());
  std::atomic<size_t> next{0};
  BatchProgress progress(err, jobs.size());
  // The jobs hold a pointer to the caller's budget, which must therefore outlive this call.
  for (FileJob& job : jobs) job.budget = &budget;
  auto work = [&] {
    // fetch_add hands each index to exactly one worker, so reports[i] and jobs[i] need no lock. A
    // worker stops at the first index past the end.
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      progress.Started(i, Utf8FromPath(PathFromUtf8(jobs[i].input).filename()));
      reports[i] = MeterPath(o, jobs[i]);
      std::vector<std::string> messages;
      for (const std::string& w : reports[i].warnings) messages.push_back("warning: " + w);
      if (!reports[i].error.empty()) messages.push_back(reports[i].error);
      for (const std::string& e : reports[i].outputErrors) messages.push_back(e);
      progress.Finished(i, messages);
    }
    // Runs once per worker, after its last file. RunBatch gives every job the same thread count,
    // so the first job's count stands for any of them.
    budget.Give(jobs.empty() ? 1 : jobs[0].threads);
  };
  std::vector<std::thread> pool;
  // Starts at one because the calling thread works too: four at once means three new threads.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so all must be joined before the reports
  // are returned.
  for (std::thread& t : pool) t.join();
  progress.Finish();
  return reports;
}

// The counts under the table, and the batch's status from its files'.
struct BatchCounts {
  int metered = 0, bad = 0, failed = 0, checked = 0, passed = 0;
  int status = kExitOk;
};
// The status passed in carries what was found before metering, such as an empty folder, and can
// only be replaced by a weightier one.
BatchCounts Count(const std::vector<FileReport>& reports, int status) {
  BatchCounts n;
  n.status = status;
  for (const FileReport& r : reports) {
    int fileStatus = r.status;
    n.metered += r.measured ? 1 : 0;
    n.bad += r.status == kExitBadInput ? 1 : 0;
    n.failed += r.status == kExitFailure ? 1 : 0;
    if (r.measured && !r.checks.empty()) {
      ++n.checked;
      if (r.PassedChecks())
        ++n.passed;
      else if (fileStatus == kExitOk)
        fileStatus = kExitCheckFailed;
    }
    n.status = Worse(n.status, fileStatus);
  }
  return n;
}

// Prints the heading, the table with its legend, the counts, and then the paths written: first
// those of each file, then those of the whole batch.
void PrintSummary(std::FILE* out, const std::vector<FileReport>& reports, const BatchInputs& inputs, size_t threads,
                  const BatchCounts& n, const std::vector<WrittenFile>& written) {
  std::fprintf(out, "%s - %zu files", identity::kPluginName, reports.size());
  if (!inputs.skipped.empty())
    std::fprintf(out, " (%zu other file%s skipped)", inputs.skipped.size(), inputs.skipped.size() > 1 ? "s" : "");
  std::fprintf(out, ", %zu at once\n\n", threads);
  std::fputs(BatchTable(reports).c_str(), out);
  std::fprintf(out,
               "\nDur: duration (s); Pk: max peak, RMS: RMS over the whole file (dB, sine-referenced), both of the\n"
               "first two channels (the plug-in's); Clip: samples at full scale, every channel; Corr<: lowest\n"
               "correlation while there is signal");
  std::fprintf(out,
               "; LUFS: integrated; LRA: loudness range (LU);\n"
               "M max, S max: maximum momentary and short-term loudness (LUFS); TP: highest true peak of\n"
               "every channel (dBTP); -: the figure does not exist (too short, no signal)");
  std::fprintf(out, "\n\n%d metered, %d bad input, %d tool error%s", n.metered, n.bad, n.failed,
               n.failed == 1 ? "" : "s");
  if (n.checked > 0) std::fprintf(out, "; checks: %d passed, %d failed", n.passed, n.checked - n.passed);
  std::fprintf(out, "\n");
  for (const FileReport& r : reports)
    for (const WrittenFile& w : r.written) std::fprintf(out, "%s: %s\n", w.kind.c_str(), w.path.c_str());
  for (const WrittenFile& w : written) std::fprintf(out, "%s: %s\n", w.kind.c_str(), w.path.c_str());
  std::fflush(out);
}

}  // namespace

int RunBatch(const Options& o, std::FILE* out, std::FILE* err) {
  const BatchInputs inputs = CollectInputs(o.inputs);
  int status = kExitOk;
  for (const std::string& folder : inputs.emptyFolders) {
    std::fprintf(err, "%s: %s: no sound files in this folder\n", kProgram, folder.c_str());
    status = kExitBadInput;
  }
  // Leaves before the thread arithmetic below, which divides by a count that would be zero without
  // files.
  if (inputs.files.empty()) return status;
  std::vector<FileJob> jobs = BatchJobs(o, inputs);

  // One plug-in instance per file, as many at once as asked (or as there are cores).
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores);
  // Fewer files than cores: each file's measurement takes a share of the cores, its own thread
  // included, so that the files at once never ask for more threads than there are cores.
  const int perFile = static_cast<int>(std::clamp<size_t>(cores / threads, 1, kMostThreadsPerFile));
  for (FileJob& job : jobs) job.threads = perFile;
  // Below zero when more files at once than cores were asked for: those are paid back first.
  ThreadBudget budget(static_cast<int>(cores) - static_cast<int>(threads) * perFile, kMostThreadsPerFile);
  // The jobs are moved away here; from now on the reports carry everything needed, including each
  // job's source.
  const std::vector<FileReport> reports = MeterAll(o, std::move(jobs), threads, budget, err);
  BatchCounts counts = Count(reports, status);

  std::vector<WrittenFile> written;
  std::string error;
  auto write = [&](const std::string& path, const std::string& bytes, const char* kind) {
    if (PutOutput(path, bytes, out, error)) {
      // A path of "-" means standard output, which leaves no file to list in the summary.
      if (path != "-") written.push_back({kind, path});
    } else {
      std::fprintf(err, "%s: %s\n", kProgram, error.c_str());
      counts.status = Worse(counts.status, kExitFailure);
    }
  };
  // Written before the summary is printed, so that it can list these files and a failed write
  // still reaches the exit status.
  if (!o.csvPath.empty()) write(o.csvPath, BatchCsv(reports), "csv");
  if (!o.jsonPath.empty())
    write(o.jsonPath, JsonDocument(o, reports, inputs.skipped, static_cast<int>(threads)), "json");
  // The document has taken the output stream, so neither the summary nor the failed checks are
  // added, which would break its syntax. The exit status still tells of failures.
  if (o.jsonPath == "-" || o.csvPath == "-") return counts.status;
  if (o.quiet) {
    for (const FileReport& r : reports) std::fputs(FailedCheckLines(r).c_str(), out);
    std::fflush(out);
  } else {
    PrintSummary(out, reports, inputs, threads, counts, written);
  }
  return counts.status;
}

}  // namespace kelvane::meter_tool
