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

std::string CheckLine(const CheckResult& c) {
  char text[200];
  const char* verdict = c.pass ? "pass" : "FAIL";
  if (c.name == "target-lufs")
    std::snprintf(text, sizeof(text), "  Integrated loudness %s LUFS, target %s LUFS +/- %s LU: %s\n",
                  Db(c.value).c_str(), Db(c.limit).c_str(), Db(c.tolerance).c_str(), verdict);
  else if (c.name == "max-true-peak")
    std::snprintf(text, sizeof(text), "  True peak %s dBTP, at most %s dBTP: %s\n", Db(c.value).c_str(),
                  Db(c.limit).c_str(), verdict);
  else
    std::snprintf(text, sizeof(text), "  Lowest correlation %s, at least %s: %s\n", Signed(c.value).c_str(),
                  Signed(c.limit).c_str(), verdict);
  return text;
}

// The short names of the failed checks, for the table's last column.
std::string Verdict(const FileReport& r) {
  if (r.status != kExitOk) return StatusName(r.status);
  if (r.checks.empty()) return "-";
  std::string failed;
  for (const CheckResult& c : r.checks) {
    if (c.pass) continue;
    failed += failed.empty() ? "FAIL " : ",";
    failed += c.name == "target-lufs" ? "lufs" : c.name == "max-true-peak" ? "tp" : "corr";
  }
  return failed.empty() ? "pass" : failed;
}

// Exit statuses by weight: a failure of the tool outweighs bad input, which outweighs a check.
int Worse(int a, int b) {
  auto weight = [](int code) {
    return code == kExitFailure ? 3 : code == kExitBadInput ? 2 : code == kExitCheckFailed ? 1 : 0;
  };
  return weight(b) > weight(a) ? b : a;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvNumber(double value) {
  if (!std::isfinite(value)) return "";
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", value);
  return text;
}

// "metering 3 of 10 done: a.wav, b.wav" on a terminal, redrawn as files start and end.
class BatchProgress {
 public:
  BatchProgress(std::FILE* stream, size_t total) : stream_(stream), total_(total), enabled_(IsTerminal(stream)) {}

  void Started(size_t index, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_[index] = name;
    Draw();
  }
  // Prints the file's messages above the line, then counts it done.
  void Finished(size_t index, const std::vector<std::string>& messages) {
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
  void Draw() {
    if (!enabled_) return;
    std::string text = "metering " + std::to_string(done_) + " of " + std::to_string(total_) + " done";
    for (auto it = running_.begin(); it != running_.end(); ++it)
      text += (it == running_.begin() ? ": " : ", ") + it->second;
    if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
    Clear();
    std::fprintf(stream_, "%s", text.c_str());
    std::fflush(stream_);
    shown_ = text.size();
  }
  void Clear() {
    if (!enabled_ || shown_ == 0) return;
    std::fprintf(stream_, "\r%*s\r", static_cast<int>(shown_), "");
    shown_ = 0;
  }

  static constexpr size_t kWidth = 79;
  std::FILE* stream_;
  size_t total_;
  bool enabled_;
  std::mutex mutex_;
  std::map<size_t, std::string> running_;
  size_t done_ = 0;
  size_t shown_ = 0;
};

}  // namespace

std::string FileFigures(const FileReport& r) {
  std::string out;
  if (r.hadSignal) {
    out += "Over the file, while there is signal:\n";
    out += Line("Min/max balance", Signed(r.balanceMin), Signed(r.balanceMax));
    out += Line("Min/max correl.", Signed(r.correlationMin), Signed(r.correlationMax));
  } else {
    out += "Over the file: no signal above " + Db(kSignalRmsDb) + " dB RMS\n";
  }
  out += "\n";
  if (r.loudness.measured) {
    const LoudnessFigures& l = r.loudness;
    out += "Loudness (EBU R128, " + LoudnessLibrary() + "; LUFS, range in LU):\n";
    out += Line("Integrated", Db(l.integratedLufs));
    out += Line("Loudness range", Db(l.rangeLu));
    out += Line("Max short-term", Db(l.maxShortTermLufs));
    out += Line("Max momentary", Db(l.maxMomentaryLufs));
    out += Line("True peak (dBTP)", Db(l.truePeakDb[0]), Db(l.truePeakDb[1]));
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

BatchInputs CollectInputs(const std::vector<std::string>& inputs) {
  BatchInputs result;
  for (const std::string& input : inputs) {
    std::error_code ec;
    const fs::path folder = PathFromUtf8(input);
    if (!fs::is_directory(folder, ec)) {
      result.files.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      if (std::string file = Utf8FromPath(it->path()); IsSoundFileName(file))
        found.push_back(std::move(file));
      else
        ++result.skipped;
    }
    if (found.empty()) result.emptyFolders.push_back(input);
    std::sort(found.begin(), found.end());
    result.files.insert(result.files.end(), found.begin(), found.end());
  }
  return result;
}

std::string BatchTable(const std::vector<FileReport>& reports) {
  size_t nameWidth = 4;
  for (const FileReport& r : reports) nameWidth = std::max(nameWidth, r.job.source.size());
  std::vector<const char*> columns = {"Pk L", "Pk R", "RMS L", "RMS R", "Dyn L", "Dyn R", "Bal", "Corr", "Corr<"};
  columns.insert(columns.end(), {"LUFS", "LRA", "M max", "S max", "TP L", "TP R"});
  auto row = [&](const std::string& name, const std::vector<std::string>& cells, const std::string& verdict) {
    std::string line = name + std::string(nameWidth - name.size(), ' ');
    for (const std::string& cell : cells) line += std::string(cell.size() < 7 ? 8 - cell.size() : 1, ' ') + cell;
    return line + "  " + verdict + "\n";
  };
  std::string out = row("File", {columns.begin(), columns.end()}, "Check");
  for (const FileReport& r : reports) {
    std::vector<std::string> cells;
    if (r.status == kExitOk) {
      const MeterReadings& m = r.final;
      cells = {Db(m.maxPeakDb[0]), Db(m.maxPeakDb[1]),    Db(m.rmsHoldDb[0]),
               Db(m.rmsHoldDb[1]), Db(m.dynamicDb[0]),    Db(m.dynamicDb[1]),
               Signed(m.balance),  Signed(m.correlation), r.hadSignal ? Signed(r.correlationMin) : "-"};
      const LoudnessFigures& l = r.loudness;
      cells.insert(cells.end(), {Db(l.integratedLufs), Db(l.rangeLu), Db(l.maxMomentaryLufs), Db(l.maxShortTermLufs),
                                 Db(l.truePeakDb[0]), Db(l.truePeakDb[1])});
    } else {
      cells.assign(columns.size(), "-");
    }
    out += row(r.job.source, cells, Verdict(r));
  }
  return out;
}

std::string BatchCsv(const std::vector<FileReport>& reports) {
  std::string out =
      "file,status,duration_s,max_peak_l_db,max_peak_r_db,held_peak_l_db,held_peak_r_db,rms_l_db,rms_r_db,"
      "rms_hold_l_db,rms_hold_r_db,dynamic_l_db,dynamic_r_db,balance,correlation,balance_min,balance_max,"
      "correlation_min,correlation_max,integrated_lufs,range_lu,max_short_term_lufs,max_momentary_lufs,"
      "true_peak_l_dbtp,true_peak_r_dbtp,check\n";
  for (const FileReport& r : reports) {
    out += CsvField(r.job.source) + "," + StatusName(r.status);
    if (r.status == kExitOk) {
      const MeterReadings& m = r.final;
      const LoudnessFigures& l = r.loudness;
      const bool s = r.hadSignal, ld = l.measured;
      const double nan = std::nan("");
      for (double v : {r.Duration(),
                       double(m.maxPeakDb[0]),
                       double(m.maxPeakDb[1]),
                       double(m.heldPeakDb[0]),
                       double(m.heldPeakDb[1]),
                       double(m.rmsDb[0]),
                       double(m.rmsDb[1]),
                       double(m.rmsHoldDb[0]),
                       double(m.rmsHoldDb[1]),
                       double(m.dynamicDb[0]),
                       double(m.dynamicDb[1]),
                       double(m.balance),
                       double(m.correlation),
                       s ? double(r.balanceMin) : nan,
                       s ? double(r.balanceMax) : nan,
                       s ? double(r.correlationMin) : nan,
                       s ? double(r.correlationMax) : nan,
                       ld ? l.integratedLufs : nan,
                       ld ? l.rangeLu : nan,
                       ld ? l.maxShortTermLufs : nan,
                       ld ? l.maxMomentaryLufs : nan,
                       ld ? l.truePeakDb[0] : nan,
                       ld ? l.truePeakDb[1] : nan})
        out += "," + CsvNumber(v);
    } else {
      out += std::string(23, ',');
    }
    const std::string verdict = Verdict(r);
    out += "," + CsvField(verdict == "-" ? "" : verdict) + "\n";
  }
  return out;
}

int RunBatch(const Options& o, std::FILE* out, std::FILE* err) {
  const BatchInputs inputs = CollectInputs(o.inputs);
  int status = kExitOk;
  for (const std::string& folder : inputs.emptyFolders) {
    std::fprintf(err, "%s: %s: no sound files in this folder\n", kProgram, folder.c_str());
    status = kExitBadInput;
  }
  if (inputs.files.empty()) return status;
  std::string error;
  if (!MakeFolder(o.outputDir, error)) {
    std::fprintf(err, "%s: %s\n", kProgram, error.c_str());
    return kExitFailure;
  }

  // Output names from the file names; a name met again gets a number.
  std::vector<FileJob> jobs;
  std::map<std::string, int> seen;
  for (const std::string& file : inputs.files) {
    FileJob job;
    job.input = job.source = file;
    job.stem = Utf8FromPath(PathFromUtf8(file).stem());
    if (const int n = ++seen[job.stem]; n > 1) job.stem += "-" + std::to_string(n);
    if (!o.csvPath.empty()) job.csvPath = JoinUtf8(o.outputDir, job.stem + "-readings.csv");
    if (o.plot) job.plotPath = JoinUtf8(o.outputDir, job.stem + "-plot.png");
    jobs.push_back(job);
  }

  // One plug-in instance per file, as many at once as asked (or as there are cores).
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::min(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores);
  std::vector<FileReport> reports(jobs.size());
  std::atomic<size_t> next{0};
  BatchProgress progress(err, jobs.size());
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      progress.Started(i, Utf8FromPath(PathFromUtf8(jobs[i].input).filename()));
      reports[i] = MeterPath(o, jobs[i]);
      std::vector<std::string> messages;
      for (const std::string& w : reports[i].warnings) messages.push_back("warning: " + w);
      if (reports[i].status != kExitOk) messages.push_back(reports[i].error);
      progress.Finished(i, messages);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  progress.Finish();

  int metered = 0, bad = 0, failed = 0, checked = 0, passed = 0;
  for (const FileReport& r : reports) {
    int fileStatus = r.status;
    if (r.status == kExitOk) {
      ++metered;
      if (!r.checks.empty()) {
        ++checked;
        if (r.PassedChecks())
          ++passed;
        else
          fileStatus = kExitCheckFailed;
      }
    } else {
      ++(r.status == kExitBadInput ? bad : failed);
    }
    status = Worse(status, fileStatus);
  }

  std::vector<WrittenFile> written;
  auto write = [&](const std::string& path, const std::string& bytes, const char* kind) {
    AtomicFile file(path);
    if (file.Write(bytes, error) && file.Commit(error)) {
      written.push_back({kind, path});
    } else {
      std::fprintf(err, "%s: %s\n", kProgram, error.c_str());
      status = Worse(status, kExitFailure);
    }
  };
  if (!o.csvPath.empty()) write(o.csvPath, BatchCsv(reports), "csv");
  if (!o.jsonPath.empty()) write(o.jsonPath, JsonDocument(o, reports, inputs.skipped), "json");

  std::fprintf(out, "%s - %zu files", identity::kPluginName, jobs.size());
  if (inputs.skipped > 0)
    std::fprintf(out, " (%d other file%s skipped)", inputs.skipped, inputs.skipped > 1 ? "s" : "");
  std::fprintf(out, ", %zu at once\n\n", threads);
  std::fputs(BatchTable(reports).c_str(), out);
  std::fprintf(out,
               "\nPk: max peak, RMS: RMS hold, Dyn: dynamic (dB); Bal, Corr: at the end; Corr<: lowest\n"
               "correlation while there is signal");
  std::fprintf(out,
               "; LUFS: integrated; LRA: loudness range (LU);\n"
               "M max, S max: maximum momentary and short-term loudness (LUFS); TP: true peak (dBTP)");
  std::fprintf(out, "\n\n%d metered, %d bad input, %d failed", metered, bad, failed);
  if (checked > 0) std::fprintf(out, "; checks: %d passed, %d failed", passed, checked - passed);
  std::fprintf(out, "\n");
  for (const FileReport& r : reports)
    for (const WrittenFile& w : r.written) std::fprintf(out, "%s: %s\n", w.kind.c_str(), w.path.c_str());
  for (const WrittenFile& w : written) std::fprintf(out, "%s: %s\n", w.kind.c_str(), w.path.c_str());
  std::fflush(out);
  return status;
}

}  // namespace kelvane::meter_tool
