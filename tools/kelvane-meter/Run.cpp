/*
 * Takes the command line through to an exit code. Run parses the options, answers help and version
 * requests itself, and passes several inputs or a folder to RunBatch; everything else goes to a
 * Session. The Session opens one source, checks the requested times against its length, describes
 * the work in a FileJob and has MeasureFile produce a FileReport. That report then feeds the
 * output files, the JSON, the printed tables and the status, with messages kept on the error
 * stream.
 */
#include "tools/kelvane-meter/Run.h"

#include <cmath>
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
  // Options are held by reference, so they must outlive the session; in Run they belong to the
  // parse result, which lasts until Execute returns.
  Session(const Options& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err) {}

  // Errors found before measuring return at once. After that, a failed output is reported but the
  // rest still runs, so one bad path does not cost the user the tables.
  int Execute() {
    FileJob job;
    std::unique_ptr<AudioInput> input;
    std::string stem;
    if (o_.inputs.empty()) {
      input = MakeDemoProgramme();
      stem = "kelvane-demo";
      job.source = "built-in demonstration programme";
    } else {
      job.input = job.source = o_.inputs[0];
      OpenResult opened = OpenAudioFile(job.input);
      if (!opened.error.empty()) return Fail(kExitBadInput, opened.error);
      if (!opened.warning.empty()) Warn(opened.warning);
      input = std::move(opened.input);
      stem = Utf8FromPath(PathFromUtf8(job.input).stem());
    }
    // Every --at time must lie inside the audio of the one file asked for.
    const double duration = static_cast<double>(input->Frames()) / input->SampleRate();
    // Times are compared as whole frames, so rounding decides at the edge: with 96000 frames at
    // 48000 Hz, 2.00001 s becomes frame 96000 and passes, 2.0001 s becomes 96005 and is refused.
    // The length in the message is cut to milliseconds first: 2.9996 s shows as 2.999, as 3 would
    // itself be refused.
    for (double seconds : o_.atSeconds)
      if (std::llround(seconds * input->SampleRate()) > input->Frames())
        return Fail(kExitBadInput, job.source + ": --at " + Seconds(seconds) + ": after the end of the audio (" +
                                       Seconds(std::floor(duration * 1000.0) / 1000.0) + " s)");
    job.atSeconds = o_.atSeconds;
    job.csvPath = o_.csvPath;
    job.threads = kMostThreadsPerFile;
    if (!o_.outputDir.empty()) {
      // For an input "take.wav" and the folder "out" the pictures' stem is "out/take" and the plot
      // "out/take-plot.png". Without a folder both paths stay empty.
      const std::string path = JoinUtf8(o_.outputDir, stem);
      if (o_.pictures) job.outputStem = path;
      if (o_.plot) job.plotPath = path + "-plot.png";
    }

    FileReport r = MeasureFile(*input, o_, job, err_);
    // Warnings come before the check below, so they are shown even when measuring failed.
    for (const std::string& w : r.warnings) Warn(w);
    if (!r.measured) return Fail(r.status, r.error);
    WriteFileOutputs(r, o_, out_);
    for (const std::string& e : r.outputErrors) std::fprintf(err_, "%s: %s\n", kProgram, e.c_str());
    // A failure recorded in the report outranks a failed check; a JSON document that cannot be
    // written later replaces either with kExitFailure.
    int status = r.status != kExitOk ? r.status : r.PassedChecks() ? kExitOk : kExitCheckFailed;
    std::string error;
    if (!o_.jsonPath.empty()) {
      // The document is built before the "json" entry joins r.written, so the report it receives
      // does not contain that entry. Only Print sees it.
      if (PutOutput(o_.jsonPath, JsonDocument(o_, {r}, {}, 1), out_, error)) {
        if (o_.jsonPath != "-") r.written.push_back({"json", o_.jsonPath});
      } else {
        std::fprintf(err_, "%s: %s\n", kProgram, error.c_str());
        status = kExitFailure;
      }
    }
    // With "-" the data goes to out_, where tables would mix with it and spoil it for a reader.
    // This comes before the quiet branch, so failed-check lines are held back too and the exit
    // status alone tells of them.
    if (o_.jsonPath == "-" || o_.csvPath == "-") return status;
    if (o_.quiet) {
      std::fputs(FailedCheckLines(r).c_str(), out_);
      std::fflush(out_);
      return status;
    }
    Print(r);
    return status;
  }

 private:
  void Print(const FileReport& r) {
    std::fprintf(out_, "%s - %s (%s, %.1f s)\n\n", identity::kPluginName, r.job.source.c_str(), r.description.c_str(),
                 r.Duration());
    if (o_.inputs.empty()) {
      std::fprintf(out_, "Demonstration programme:\n");
      for (const DemoPassage& p : DemoPassages())
        std::fprintf(out_, "  %5.1f - %4.1f s  %s\n", p.startSeconds, p.endSeconds, p.title);
      std::fprintf(out_, "\n");
    }
    // Empty for one or two channels; otherwise it is added to every table heading, because the
    // figures then cover only part of the file.
    const std::string meter =
        r.channels > 2 ? " (the plug-in meters channels 1 and 2, " + r.layout.Name(0) + " and " + r.layout.Name(1) + ")"
                       : std::string();
    // The readings each --at picture shows, then the final ones.
    for (const auto& [seconds, readings] : r.atReadings) {
      std::fputs(SummaryTable("Readings at " + Seconds(seconds) + " s" + meter + ":", readings).c_str(), out_);
      std::fprintf(out_, "\n");
    }
    std::fputs(SummaryTable("Readings at the end" + meter + ":", r.final).c_str(), out_);
    std::fprintf(out_, "\n");
    std::fputs(FileFigures(r).c_str(), out_);
    for (const WrittenFile& w : r.written) std::fprintf(out_, "%s: %s\n", w.kind.c_str(), w.path.c_str());
    std::fflush(out_);
  }

  // Hands the code back so that a caller can report and return in one statement.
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
  // The error_code overload yields false instead of throwing when the path cannot be examined, so
  // a missing file goes on to Session and is handled with the other opening errors.
  if (o.inputs.size() > 1 || (o.inputs.size() == 1 && std::filesystem::is_directory(PathFromUtf8(o.inputs[0]), ec)))
    return RunBatch(o, out, err);
  return Session(o, out, err).Execute();
}

}  // namespace kelvane::meter_tool
