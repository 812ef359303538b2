#include "tools/kelvane-meter/FileMeter.h"

#include <algorithm>
#include <cmath>

#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/PluginHost.h"
#include "tools/kelvane-meter/Progress.h"
#include "tools/kelvane-meter/Plot.h"
#include "tools/kelvane-meter/Report.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

namespace {

constexpr double kMarkInterval = 0.1;  // seconds of audio between CSV rows and timeline points

// Pictures stay in memory until the file is done, so a failed file leaves nothing behind.
struct Picture {
  std::string path;
  double seconds;  // audio time, or a negative value for the end
  std::string png;
};

void RunChecks(const Options& o, FileReport& r) {
  const LoudnessFigures& l = r.loudness;
  if (!std::isnan(o.targetLufs)) {
    const double value = l.integratedLufs;
    // A hair of slack so that a reading shown as exactly the limit passes.
    const bool pass = l.measured && std::isfinite(value) && std::fabs(value - o.targetLufs) <= o.tolerance + 1e-9;
    r.checks.push_back({"target-lufs", o.targetLufs, value, pass, o.tolerance});
  }
  if (!std::isnan(o.maxTruePeak)) {
    const double value = std::max(l.truePeakDb[0], l.truePeakDb[1]);
    r.checks.push_back({"max-true-peak", o.maxTruePeak, value, l.measured && value <= o.maxTruePeak + 1e-9});
  }
  if (!std::isnan(o.minCorrelation)) {
    // Silence has no phase to check.
    const double value = r.hadSignal ? static_cast<double>(r.correlationMin) : 1.0;
    r.checks.push_back({"min-correlation", o.minCorrelation, value, value >= o.minCorrelation - 1e-9});
  }
}

}  // namespace

const char* StatusName(int status) {
  switch (status) {
    case kExitOk: return "ok";
    case kExitBadInput: return "bad input";
    default: return "failed";
  }
}

bool FileReport::PassedChecks() const {
  return std::all_of(checks.begin(), checks.end(), [](const CheckResult& c) { return c.pass; });
}

FileReport MeterFile(AudioInput& input, const Options& o, const FileJob& job, std::FILE* progressStream) {
  FileReport r;
  r.job = job;
  auto fail = [&](int code, std::string message) {
    r.status = code;
    r.error = std::move(message);
    return r;
  };
  r.description = input.Description();
  r.sampleRate = input.SampleRate();
  r.channels = input.Channels();
  r.frames = input.Frames();
  const double rate = r.sampleRate;
  const int64_t frames = r.frames;

  // Every --at time must lie inside the audio; checked before anything is written.
  std::vector<int64_t> atFrames;
  for (double seconds : o.atSeconds) {
    const auto frame = static_cast<int64_t>(std::llround(seconds * rate));
    if (frame > frames)
      return fail(kExitBadInput, "--at " + Seconds(seconds) + ": after the end of the audio (" +
                                     Seconds(std::floor(r.Duration() * 1000.0) / 1000.0) + " s)");
    atFrames.push_back(frame);
  }

  std::string error;
  if (!MakeFolder(o.outputDir, error)) return fail(kExitFailure, error);

  PluginHost host;
  PluginHost::Setup setup;
  setup.sampleRate = rate;
  setup.channels = r.channels;
  setup.maxBlockSize = o.blockSize;
  setup.doublePrecision = o.doublePrecision;
  if (!host.Start(setup, error)) return fail(kExitFailure, "the plug-in refused to start: " + error);
  host.SetFloatScale(o.floatScale);
  LoudnessMeter loudness(r.channels, rate);

  std::vector<Picture> pictures;
  auto picture = [&](double seconds) {
    const std::string name =
        seconds < 0.0 ? job.stem + "-meter.png" : job.stem + "-meter-at-" + Seconds(seconds) + "s.png";
    pictures.push_back({JoinUtf8(o.outputDir, name), seconds, {}});
    if (seconds >= 0.0) r.atReadings.emplace_back(seconds, host.Readings());
    return host.EditorPicture(o.scale, pictures.back().png, error);
  };

  const bool wantCsv = !job.csvPath.empty();
  std::string csv = wantCsv ? CsvHeader() : std::string();
  const bool wantTimeline = !job.plotPath.empty();
  int64_t mark = 1;
  auto markFrame = [&](int64_t row) {
    // At absurdly low rates several marks share a frame; never frame 0, which precedes all audio.
    return std::max<int64_t>(1, std::llround(static_cast<double>(row) * kMarkInterval * rate));
  };
  auto takeMark = [&](const MeterReadings& m) {
    const double seconds = static_cast<double>(mark) * kMarkInterval;
    if (wantCsv) csv += CsvRow(seconds, m);
    // Marked whether or not a plot wants the point: the marks make the loudness maxima.
    const LoudnessMeter::Now now = loudness.Mark();
    if (wantTimeline)
      r.timeline.push_back({static_cast<float>(seconds),
                            {m.peakDb[0], m.peakDb[1]},
                            {m.rmsDb[0], m.rmsDb[1]},
                            m.correlation,
                            static_cast<float>(now.shortTermLufs)});
    if (std::max(m.rmsDb[0], m.rmsDb[1]) > kSignalRmsDb) {
      if (!r.hadSignal) {
        r.balanceMin = r.balanceMax = m.balance;
        r.correlationMin = r.correlationMax = m.correlation;
      }
      r.hadSignal = true;
      r.balanceMin = std::min(r.balanceMin, m.balance);
      r.balanceMax = std::max(r.balanceMax, m.balance);
      r.correlationMin = std::min(r.correlationMin, m.correlation);
      r.correlationMax = std::max(r.correlationMax, m.correlation);
    }
    ++mark;
  };

  std::vector<float> left(static_cast<size_t>(o.blockSize)), right(static_cast<size_t>(o.blockSize));
  size_t nextAt = 0;
  int64_t position = 0;
  Progress progress(progressStream, frames, rate);
  for (;;) {
    // Marks that fall on the current position: 100 ms marks, then pictures.
    while (markFrame(mark) == position) takeMark(host.Readings());
    while (nextAt < atFrames.size() && atFrames[nextAt] == position) {
      if (!picture(o.atSeconds[nextAt])) return fail(kExitFailure, "cannot draw the editor: " + error);
      ++nextAt;
    }
    if (position >= frames) break;
    // Blocks of --block frames, cut short where a mark falls inside so that every row, point
    // and picture shows the readings at exactly its time.
    int64_t end = std::min({position + o.blockSize, frames, markFrame(mark)});
    if (nextAt < atFrames.size()) end = std::min(end, atFrames[nextAt]);
    const int count = static_cast<int>(end - position);
    const int got = input.Read(left.data(), right.data(), count);
    if (got != count) {
      progress.Finish();
      return fail(kExitBadInput,
                  job.source + ": read error at " + Seconds(static_cast<double>(position + got) / rate) + " s");
    }
    if (!host.Process(left.data(), right.data(), count, error)) {
      progress.Finish();
      return fail(kExitFailure, "the plug-in failed to process: " + error);
    }
    loudness.Add(left.data(), right.data(), count);
    position = end;
    progress.Update(position);
  }
  progress.Finish();
  r.final = host.Readings();
  r.loudness = loudness.Figures();
  if (!picture(-1.0)) return fail(kExitFailure, "cannot draw the editor: " + error);
  host.Stop();
  RunChecks(o, r);
  std::string plot;
  if (!job.plotPath.empty() && !DrawPlot(r, o, plot, error))
    return fail(kExitFailure, "cannot draw the plot: " + error);

  // Everything is ready: put the files in place.
  if (wantCsv) {
    AtomicFile file(job.csvPath);
    if (!file.Write(csv, error) || !file.Commit(error)) return fail(kExitFailure, error);
    r.written.push_back({"csv", job.csvPath});
  }
  for (const Picture& p : pictures) {
    AtomicFile file(p.path);
    if (!file.Write(p.png, error) || !file.Commit(error)) return fail(kExitFailure, error);
    r.written.push_back({p.seconds < 0.0 ? "picture" : "picture at " + Seconds(p.seconds) + " s", p.path});
  }
  if (!plot.empty()) {
    AtomicFile file(job.plotPath);
    if (!file.Write(plot, error) || !file.Commit(error)) return fail(kExitFailure, error);
    r.written.push_back({"plot", job.plotPath});
  }
  return r;
}

FileReport MeterPath(const Options& options, const FileJob& job, std::FILE* progress) {
  OpenResult opened = OpenAudioFile(job.input);
  if (!opened.error.empty()) {
    FileReport r;
    r.job = job;
    r.status = kExitBadInput;
    r.error = opened.error;
    return r;
  }
  FileReport r = MeterFile(*opened.input, options, job, progress);
  if (!opened.warning.empty()) r.warnings.insert(r.warnings.begin(), opened.warning);
  return r;
}

}  // namespace kelvane::meter_tool
