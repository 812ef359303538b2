#include "tools/kelvane-meter/Run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/DemoProgramme.h"
#include "tools/kelvane-meter/PluginHost.h"
#include "tools/kelvane-meter/Progress.h"
#include "tools/kelvane-meter/Report.h"

namespace kelvane::meter_tool {

namespace {

constexpr const char* kProgram = "kelvane-meter";
constexpr double kCsvInterval = 0.1;  // seconds of audio per CSV row

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return text;
}

// Pictures stay in memory until the run has succeeded, so an interrupted run leaves nothing.
struct Picture {
  std::string path;
  double seconds;  // audio time, or a negative value for the end
  std::string png;
  MeterReadings readings;  // what the picture shows
};

class Session {
 public:
  Session(const Options& options, std::FILE* out, std::FILE* err) : o_(options), out_(out), err_(err) {}

  int Execute() {
    std::string stem = "kelvane-demo";
    std::string source = "built-in demonstration programme";
    std::unique_ptr<AudioInput> input;
    if (o_.inputPath.empty()) {
      input = MakeDemoProgramme();
    } else {
      OpenResult opened = OpenAudioFile(o_.inputPath);
      if (!opened.error.empty()) return Fail(kExitBadInput, opened.error);
      if (!opened.warning.empty()) Warn(opened.warning);
      input = std::move(opened.input);
      stem = std::filesystem::path(o_.inputPath).stem().string();
      source = o_.inputPath;
    }
    const double rate = input->SampleRate();
    const int64_t frames = input->Frames();
    const double duration = static_cast<double>(frames) / rate;

    // Every --at time must lie inside the audio; checked before anything is written.
    std::vector<int64_t> atFrames;
    for (double seconds : o_.atSeconds) {
      const auto frame = static_cast<int64_t>(std::llround(seconds * rate));
      if (frame > frames)
        return Fail(kExitBadInput, "--at " + Seconds(seconds) + ": after the end of the audio (" +
                                       Seconds(std::floor(duration * 1000.0) / 1000.0) + " s)");
      atFrames.push_back(frame);
    }

    std::string error;
    if (!MakeFolder(o_.outputDir, error)) return Fail(kExitFailure, error);

    PluginHost host;
    PluginHost::Setup setup;
    setup.sampleRate = rate;
    setup.channels = input->Channels();
    setup.maxBlockSize = o_.blockSize;
    setup.doublePrecision = o_.doublePrecision;
    if (!host.Start(setup, error)) return Fail(kExitFailure, "the plug-in refused to start: " + error);
    host.SetFloatScale(o_.floatScale);

    std::vector<Picture> pictures;
    auto picture = [&](double seconds) {
      const std::string name = seconds < 0.0 ? stem + "-meter.png" : stem + "-meter-at-" + Seconds(seconds) + "s.png";
      pictures.push_back({(std::filesystem::path(o_.outputDir) / name).string(), seconds, {}, host.Readings()});
      return host.EditorPicture(o_.scale, pictures.back().png, error);
    };

    std::string csv = o_.csvPath.empty() ? std::string() : CsvHeader();
    int64_t csvRow = 1;
    auto csvFrame = [&](int64_t row) {
      // At absurdly low rates several rows share a frame; never frame 0, which precedes all audio.
      return std::max<int64_t>(1, std::llround(static_cast<double>(row) * kCsvInterval * rate));
    };

    std::vector<float> left(static_cast<size_t>(o_.blockSize)), right(static_cast<size_t>(o_.blockSize));
    size_t nextAt = 0;
    int64_t position = 0;
    Progress progress(err_, frames, rate);
    for (;;) {
      // Marks that fall on the current position: CSV rows, then pictures.
      while (!o_.csvPath.empty() && csvFrame(csvRow) == position) {
        csv += CsvRow(static_cast<double>(csvRow) * kCsvInterval, host.Readings());
        ++csvRow;
      }
      while (nextAt < atFrames.size() && atFrames[nextAt] == position) {
        if (!picture(o_.atSeconds[nextAt])) return Fail(kExitFailure, "cannot draw the editor: " + error);
        ++nextAt;
      }
      if (position >= frames) break;
      // Blocks of --block frames, cut short where a mark falls inside so that every row and
      // picture shows the readings at exactly its time.
      int64_t end = std::min(position + o_.blockSize, frames);
      if (!o_.csvPath.empty()) end = std::min(end, csvFrame(csvRow));
      if (nextAt < atFrames.size()) end = std::min(end, atFrames[nextAt]);
      const int count = static_cast<int>(end - position);
      const int got = input->Read(left.data(), right.data(), count);
      if (got != count) {
        progress.Finish();
        return Fail(kExitBadInput, source + ": read error at " + Seconds(static_cast<double>(position + got) / rate) + " s");
      }
      if (!host.Process(left.data(), right.data(), count, error)) {
        progress.Finish();
        return Fail(kExitFailure, "the plug-in failed to process: " + error);
      }
      position = end;
      progress.Update(position);
    }
    progress.Finish();
    const MeterReadings final = host.Readings();
    if (!picture(-1.0)) return Fail(kExitFailure, "cannot draw the editor: " + error);
    host.Stop();

    // Everything is ready: put the files in place, then report.
    std::vector<std::string> written;
    if (!o_.csvPath.empty()) {
      AtomicFile file(o_.csvPath);
      if (!file.Write(csv, error) || !file.Commit(error)) return Fail(kExitFailure, error);
      written.push_back("csv: " + o_.csvPath);
    }
    for (const Picture& p : pictures) {
      AtomicFile file(p.path);
      if (!file.Write(p.png, error) || !file.Commit(error)) return Fail(kExitFailure, error);
      written.push_back(std::string(p.seconds < 0.0 ? "picture: " : "picture at " + Seconds(p.seconds) + " s: ") +
                        p.path);
    }

    std::fprintf(out_, "Quorell by Kelvane - %s (%s, %.1f s)\n\n", source.c_str(), input->Description().c_str(),
                 duration);
    if (o_.inputPath.empty()) {
      std::fprintf(out_, "Demonstration programme:\n");
      for (const DemoPassage& p : DemoPassages())
        std::fprintf(out_, "  %5.1f - %4.1f s  %s\n", p.startSeconds, p.endSeconds, p.title);
      std::fprintf(out_, "\n");
    }
    // The readings each --at picture shows, then the final ones.
    for (const Picture& p : pictures) {
      if (p.seconds < 0.0) continue;
      std::fputs(SummaryTable("Readings at " + Seconds(p.seconds) + " s:", p.readings).c_str(), out_);
      std::fprintf(out_, "\n");
    }
    std::fputs(SummaryTable("Readings at the end:", final).c_str(), out_);
    std::fprintf(out_, "\n");
    for (const std::string& line : written) std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    return kExitOk;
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
  if (parsed.options.showHelp) {
    std::fputs(UsageText(), out);
    return kExitOk;
  }
  if (parsed.options.showVersion) {
    std::fprintf(out, "kelvane-meter (Quorell by Kelvane 0.5.1)\n");
    return kExitOk;
  }
  return Session(parsed.options, out, err).Execute();
}

}  // namespace kelvane::meter_tool
