#include "tools/kelvane-meter/Run.h"

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/KelvaneMeterIdentity.h"
#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/Batch.h"
#include "tools/kelvane-meter/DemoProgramme.h"
#include "tools/kelvane-meter/Json.h"
#include "tools/kelvane-meter/Report.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

namespace {

constexpr const char* kProgram = "kelvane-meter";

// One file, or the demonstration programme: the full report.
class Session {
 public:
  Session(const Options& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err) {}

  int Execute() {
    FileJob job;
    std::unique_ptr<AudioInput> input;
    if (o_.inputs.empty()) {
      input = MakeDemoProgramme();
      job.stem = "kelvane-demo";
      job.source = "built-in demonstration programme";
    } else {
      job.input = job.source = o_.inputs[0];
      OpenResult opened = OpenAudioFile(job.input);
      if (!opened.error.empty()) return Fail(kExitBadInput, opened.error);
      if (!opened.warning.empty()) Warn(opened.warning);
      input = std::move(opened.input);
      job.stem = Utf8FromPath(PathFromUtf8(job.input).stem());
    }
    job.csvPath = o_.csvPath;
    if (o_.plot) job.plotPath = JoinUtf8(o_.outputDir, job.stem + "-plot.png");

    FileReport r = MeterFile(*input, o_, job, err_);
    if (r.status != kExitOk) return Fail(r.status, r.error);
    std::string error;
    if (!o_.jsonPath.empty()) {
      AtomicFile file(o_.jsonPath);
      if (!file.Write(JsonDocument(o_, {r}, 0), error) || !file.Commit(error)) return Fail(kExitFailure, error);
      r.written.push_back({"json", o_.jsonPath});
    }

    std::fprintf(out_, "%s - %s (%s, %.1f s)\n\n", identity::kPluginName, job.source.c_str(), r.description.c_str(),
                 r.Duration());
    if (o_.inputs.empty()) {
      std::fprintf(out_, "Demonstration programme:\n");
      for (const DemoPassage& p : DemoPassages())
        std::fprintf(out_, "  %5.1f - %4.1f s  %s\n", p.startSeconds, p.endSeconds, p.title);
      std::fprintf(out_, "\n");
    }
    // The readings each --at picture shows, then the final ones.
    for (const auto& [seconds, readings] : r.atReadings) {
      std::fputs(SummaryTable("Readings at " + Seconds(seconds) + " s:", readings).c_str(), out_);
      std::fprintf(out_, "\n");
    }
    std::fputs(SummaryTable("Readings at the end:", r.final).c_str(), out_);
    std::fprintf(out_, "\n");
    std::fputs(FileFigures(r).c_str(), out_);
    for (const WrittenFile& w : r.written) std::fprintf(out_, "%s: %s\n", w.kind.c_str(), w.path.c_str());
    std::fflush(out_);
    return r.PassedChecks() ? kExitOk : kExitCheckFailed;
  }

 private:
  int Fail(int code, const std::string& message) {
    std::fprintf(err_, "%s: %s\n", kProgram, message.c_str());
    return code;
  }
  void Warn(const std::string& message) { std::fprintf(err_, "%s: warning: %s\n", kProgram, message.c_str()); }

  const Options& o_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace

int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const ParseResult parsed = ParseOptions(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(err, "%s: %s (try --help)\n", kProgram, parsed.error.c_str());
    return kExitBadInput;
  }
  const Options& o = parsed.options;
  if (o.showHelp) {
    std::fputs(UsageText(), out);
    return kExitOk;
  }
  if (o.showVersion) {
    std::fprintf(out, "kelvane-meter (%s %s)\n", identity::kPluginName, identity::kVersion);
    return kExitOk;
  }
  // A single folder is a batch too: its files get the table.
  std::error_code ec;
  if (o.inputs.size() > 1 || (o.inputs.size() == 1 && std::filesystem::is_directory(PathFromUtf8(o.inputs[0]), ec)))
    return RunBatch(o, out, err);
  return Session(o, out, err).Execute();
}

}  // namespace kelvane::meter_tool
