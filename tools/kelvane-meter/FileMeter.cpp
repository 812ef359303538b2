/*
 * Measures one audio file and turns the result into a report, checks and output files. MeasureFile
 * fills in the file's format, then Measurement pulls blocks from the input and passes each one to
 * the channel tally, the plug-in and the loudness meter, in that order, stopping at every 100 ms
 * mark and requested picture time. The checks run on the finished figures. Outputs made on the way
 * wait in memory as pending files until WriteFileOutputs puts them in place, so a failed
 * measurement leaves no files behind.
 */
#include "tools/kelvane-meter/FileMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/PluginHost.h"
#include "tools/kelvane-meter/Progress.h"
#include "tools/kelvane-meter/Plot.h"
#include "tools/kelvane-meter/Report.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

namespace {

constexpr double kMarkInterval = 0.1;  // seconds of audio between CSV rows and timeline points
constexpr double kGatingBlock = 0.4;   // BS.1770's block: integrated and momentary loudness need one
constexpr double kShortTermWindow = 3.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Zero maps to minus infinity, which the rest of the code reads as silence.
double Decibels(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -kInfinity; }

// The value as printed with `decimals` decimals, more where fewer would seem to contradict
// the verdict: a line never looks as if it should have gone the other way.
std::string ShownFor(double value, int decimals, bool sign, const std::function<bool(double)>& passes) {
  // With a maximum of -1 and a value of -0.96 the check fails, yet one decimal would print -1.0,
  // which passes. The loop therefore goes on to two decimals and returns -0.96.
  const std::string unit = sign ? Signed(value) : Db(value);
  if (!std::isfinite(value)) return unit;
  const bool verdict = passes(value);
  // The printed text is parsed back and judged by the same test as the value itself; the first
  // precision that gives the same verdict wins.
  for (int d = decimals; d <= 6; ++d) {
    char text[64];
    std::snprintf(text, sizeof(text), sign ? "%+.*f" : "%.*f", d, value);
    if (passes(std::strtod(text, nullptr)) == verdict) return d == decimals ? unit : text;
  }
  // Reached when even six decimals read the other way, as with a value that misses the limit by
  // less than they can show.
  return unit;
}

// A hair of slack so that a reading exactly at the limit passes.
constexpr double kSlack = 1e-9;

CheckResult Check(const char* name, double limit, double value, bool measured) {
  CheckResult c;
  c.name = name;
  c.limit = limit;
  c.value = value;
  c.measured = measured;
  return c;
}

// Needs the loudness, the channel figures and the correlation extremes in place, so it runs after
// a successful measurement. A limit of NaN means that the check was not asked for.
void RunChecks(const Options& o, FileReport& r) {
  const LoudnessFigures& l = r.loudness;
  auto add = [&](CheckResult c, int decimals, bool sign, const std::function<bool(double)>& passes) {
    // An unmeasured figure fails without the test being called, and is shown as a dash.
    c.pass = c.measured && passes(c.value);
    c.shown = c.measured ? ShownFor(c.value, decimals, sign, passes) : "-";
    r.checks.push_back(std::move(c));
  };
  if (!std::isnan(o.targetLufs)) {
    // A null status means that the integrated figure exists, so a file that is too short or silent
    // counts as not measured.
    CheckResult c = Check("target_lufs", o.targetLufs, l.integratedLufs, l.measured && !IntegratedStatus(r));
    c.tolerance = o.tolerance;
    add(c, 1, false, [&](double v) { return std::fabs(v - o.targetLufs) <= o.tolerance + kSlack; });
  }
  if (!std::isnan(o.maxTruePeak)) {
    const double value = r.HighestTruePeak();
    // An infinite true peak (an infinite sample) is measured, and fails; silence has none.
    add(Check("max_true_peak", o.maxTruePeak, value, l.measured && value > -kInfinity), 1, false,
        [&](double v) { return v <= o.maxTruePeak + kSlack; });
  }
  if (!std::isnan(o.minCorrelation)) {
    // Silence has no phase to check, and a mono file no second channel.
    add(Check("min_correlation", o.minCorrelation, static_cast<double>(r.correlationMin), !CorrelationStatus(r)), 2,
        true, [&](double v) { return v >= o.minCorrelation - kSlack; });
  }
  if (WantsSilentChannelCheck(o)) {
    const std::string silent = r.SilentChannels();
    CheckResult c = Check("silent_channels", 0.0, 0.0, true);
    // The value is the number of silent channels, and the check passes only at zero; their names
    // go into the detail.
    for (const ChannelFigures& f : r.channelFigures) c.value += f.Silent() ? 1.0 : 0.0;
    c.detail = silent;
    add(c, 0, false, [](double v) { return v == 0.0; });
  }
  // Samples that are not numbers fail any delivery check, and are a check of their own when
  // the file has them.
  if (!r.checks.empty() || r.NonFiniteSamples() > 0) {
    // With no other check asked for and no such samples the list stays empty, and an empty list
    // passes.
    CheckResult c = Check("non_finite", 0.0, static_cast<double>(r.NonFiniteSamples()), true);
    for (size_t i = 0; i < r.channelFigures.size(); ++i)
      if (r.channelFigures[i].nonFinite > 0)
        c.detail += (c.detail.empty() ? "" : ", ") + r.layout.Name(static_cast<int>(i)) + " " +
                    std::to_string(r.channelFigures[i].nonFinite);
    add(c, 0, false, [](double v) { return v == 0.0; });
  }
}

// The whole-file figures of every channel, sample by sample; non-finite samples become silence
// so that nothing after them is poisoned.
class ChannelTally {
 public:
  explicit ChannelTally(int channels) : sums_(static_cast<size_t>(channels)), figures_(static_cast<size_t>(channels)) {}

  // Changes the caller's buffer: NaN and infinite samples are overwritten with zero. Meter relies
  // on this and calls it before the plug-in and the loudness meter see the block.
  void Add(float* interleaved, int frames) {
    const size_t channels = figures_.size();
    for (size_t c = 0; c < channels; ++c) {
      Sums& s = sums_[c];
      ChannelFigures& f = figures_[c];
      // Walks one channel at a time through the interleaved block; with two channels, c = 1 visits
      // samples 1, 3, 5 and so on.
      for (size_t i = c; i < static_cast<size_t>(frames) * channels; i += channels) {
        float& v = interleaved[i];
        if (!std::isfinite(v)) {
          ++f.nonFinite;
          f.infinite = f.infinite || std::isinf(v);
          v = 0.0f;
          continue;
        }
        const double x = static_cast<double>(v);
        s.sum += x;
        s.squares += x * x;
        s.peak = std::max(s.peak, std::fabs(x));
        // Full scale itself counts as clipped, so a sample of exactly 1.0 or -1.0 is included.
        f.clipped += std::fabs(x) >= 1.0 ? 1 : 0;
      }
    }
    frames_ += frames;
  }

  // Takes the true peaks from the loudness meter, one per channel; a channel beyond the end of
  // that list gets minus infinity.
  std::vector<ChannelFigures> Figures(const std::vector<double>& truePeakDb) const {
    std::vector<ChannelFigures> out = figures_;
    // An empty file divides by 1 instead of 0, which gives an offset of 0 and an RMS of minus
    // infinity. Frames with replaced samples still count in the length.
    const double n = static_cast<double>(std::max<int64_t>(frames_, 1));
    for (size_t c = 0; c < out.size(); ++c) {
      const Sums& s = sums_[c];
      out[c].samplePeakDb = out[c].infinite ? kInfinity : Decibels(s.peak);
      // A full-scale sine has an RMS of 0.7071, or -3.0103 dB, so the added constant brings it to
      // 0 dB.
      out[c].rmsDb = Decibels(std::sqrt(s.squares / n)) + 3.0103;  // sine-referenced
      out[c].dcOffset = s.sum / n;
      // The infinite samples were zeroed before metering, so the flag has to restore the infinite
      // peak here.
      out[c].truePeakDb = out[c].infinite ? kInfinity : c < truePeakDb.size() ? truePeakDb[c] : -kInfinity;
    }
    return out;
  }

 private:
  struct Sums {
    double sum = 0.0, squares = 0.0, peak = 0.0;
  };
  std::vector<Sums> sums_;
  std::vector<ChannelFigures> figures_;
  int64_t frames_ = 0;
};

// One file through one plug-in instance, mark by mark.
class Measurement {
 public:
  // The loudness meter is built from the report's layout and sample rate, so both must be set
  // before construction. The input, options, job and report are held by reference and must outlive
  // this object.
  Measurement(AudioInput& input, const Options& o, const FileJob& job, FileReport& r)
      : input_(input),
        o_(o),
        job_(job),
        r_(r),
        loudness_(r.layout, r.sampleRate, job.threads, job.budget),
        tally_(r.channels) {}

  // Starts the plug-in, meters the whole input, then gathers the figures. On false, the report
  // already holds the status and the error.
  bool Run(std::FILE* progressStream) {
    std::string error;
    PluginHost::Setup setup;
    setup.sampleRate = r_.sampleRate;
    setup.channels = r_.MeterChannels();
    setup.maxBlockSize = o_.blockSize;
    setup.doublePrecision = o_.doublePrecision;
    if (!host_.Start(setup, error)) return Fail(kExitFailure, "the plug-in refused to start: " + error);
    host_.SetFloatScale(o_.floatScale);
    if (!job_.csvPath.empty()) csv_ = CsvHeader();
    for (double seconds : job_.atSeconds) {
      // Times become whole frames: 2.5 s at 48 kHz is frame 120000. Meter walks this list from
      // front to back, so the times must arrive in ascending order; equal ones are fine.
      const auto frame = static_cast<int64_t>(std::llround(seconds * r_.sampleRate));
      if (frame <= r_.frames) {
        at_.push_back({seconds, frame});
      } else {
        // The length is rounded down to the millisecond, so the message does not claim more audio
        // than there is.
        r_.warnings.push_back(job_.source + ": --at " + Seconds(seconds) + ": after the end of the audio (" +
                              Seconds(std::floor(r_.Duration() * 1000.0) / 1000.0) + " s); no picture then");
      }
    }
    if (!Meter(progressStream)) return false;
    r_.final = host_.Readings();
    r_.loudness = loudness_.Figures();
    // TakeMark adds a timeline point and a loudness mark together, so the same index means the
    // same moment. Without a plot the timeline is empty and nothing is copied.
    for (size_t i = 0; i < r_.timeline.size() && i < r_.loudness.shortTermAtMarks.size(); ++i) {
      r_.timeline[i].shortTermLufs = r_.loudness.shortTermAtMarks[i];
      r_.timeline[i].truePeakDb = r_.loudness.truePeakAtMarks[i];
    }
    // Has to follow the loudness figures, which supply the true peak of each channel.
    r_.channelFigures = tally_.Figures(r_.loudness.truePeakDb);
    // The closing picture is taken before the plug-in is stopped, while the editor still shows the
    // final state.
    if (!Picture(-1.0)) return false;
    host_.Stop();
    if (!job_.csvPath.empty()) r_.pending.push_back({"csv", job_.csvPath, std::move(csv_)});
    return true;
  }

 private:
  // Returns false so that a caller can record the failure and leave in one statement.
  bool Fail(int code, std::string message) {
    r_.status = code;
    r_.error = std::move(message);
    return false;
  }

  int64_t MarkFrame(int64_t row) const {
    // At absurdly low rates several marks share a frame; never frame 0, which precedes all audio.
    return std::max<int64_t>(1, std::llround(static_cast<double>(row) * kMarkInterval * r_.sampleRate));
  }

  // Each pass first handles whatever is due at the current position and then feeds audio up to the
  // next stop. The readings at a mark therefore cover exactly the frames before it.
  bool Meter(std::FILE* progressStream) {
    const auto channels = static_cast<size_t>(r_.channels);
    const auto block = static_cast<size_t>(o_.blockSize);
    // Sized for a full block; the counts below never exceed the block size.
    std::vector<float> interleaved(block * channels), left(block), right(block);
    size_t nextAt = 0;
    int64_t position = 0;
    Progress progress(progressStream, r_.frames, r_.sampleRate);
    for (;;) {
      // Marks that fall on the current position: 100 ms marks, then pictures.
      while (MarkFrame(mark_) == position) TakeMark(host_.Readings());
      // Requests for the same frame are all served here, and a request for 0 s is met before any
      // audio is processed.
      while (nextAt < at_.size() && at_[nextAt].frame == position) {
        r_.atReadings.emplace_back(at_[nextAt].seconds, host_.Readings());
        if (!Picture(at_[nextAt].seconds)) return false;
        ++nextAt;
      }
      // Tested after the marks and pictures, so one that falls exactly on the last frame is still
      // taken.
      if (position >= r_.frames) break;
      // Blocks of --block frames, cut short where a mark falls inside so that every row, point
      // and picture shows the readings at exactly its time.
      int64_t end = std::min({position + o_.blockSize, r_.frames, MarkFrame(mark_)});
      // At 48 kHz with blocks of 512, position 4608 would run to 5120, but the mark at 4800 cuts
      // the block to 192 frames. Everything due at the current position is already done, so the
      // end lies beyond it.
      if (nextAt < at_.size()) end = std::min(end, at_[nextAt].frame);
      const int count = static_cast<int>(end - position);
      const int got = input_.Read(interleaved.data(), count);
      // A short read counts as truncation, since count never goes past the declared length. A
      // negative result is treated as zero frames in the message.
      if (got != count) {
        progress.Finish();
        const double rate = r_.sampleRate;
        return Fail(kExitBadInput, job_.source + ": truncated: the file declares " + Seconds(r_.Duration()) +
                                       " s of audio, reading stopped at " +
                                       Seconds(static_cast<double>(position + std::max(got, 0)) / rate) + " s");
      }
      // Comes first because it replaces non-finite samples in place; the copies below and the
      // loudness meter then see silence there.
      tally_.Add(interleaved.data(), count);
      for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        left[i] = interleaved[i * channels];
        // A mono file feeds its one channel to both sides. From the third channel on, samples
        // reach only the tally and the loudness meter.
        right[i] = interleaved[i * channels + (channels > 1 ? 1 : 0)];
      }
      std::string error;
      if (!host_.Process(left.data(), right.data(), count, error)) {
        progress.Finish();
        return Fail(kExitFailure, "the plug-in failed to process: " + error);
      }
      loudness_.Add(interleaved.data(), count);
      position = end;
      progress.Update(position);
    }
    progress.Finish();
    return true;
  }

  // Records one 100 ms row. The plug-in and the loudness meter must both have taken in exactly the
  // audio up to this mark.
  void TakeMark(const MeterReadings& m) {
    const double seconds = static_cast<double>(mark_) * kMarkInterval;
    if (!job_.csvPath.empty()) csv_ += CsvRow(seconds, m);
    // Marked whether or not a plot wants the point: the marks make the loudness maxima.
    loudness_.Mark();
    // The loudness of each point comes at the end, from the loudness stages.
    if (!job_.plotPath.empty())
      r_.timeline.push_back({static_cast<float>(seconds),
                             {m.peakDb[0], m.peakDb[1]},
                             {m.rmsDb[0], m.rmsDb[1]},
                             m.correlation,
                             -std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()});
    // Quiet marks are left out, so balance and correlation readings from near silence cannot set
    // the extremes.
    if (std::max(m.rmsDb[0], m.rmsDb[1]) > kSignalRmsDb) {
      // The first mark with signal seeds all four extremes. Starting from their default of 0 would
      // report a minimum correlation of 0 for a file that stays at 0.8.
      if (!r_.hadSignal) {
        r_.balanceMin = r_.balanceMax = m.balance;
        r_.correlationMin = r_.correlationMax = m.correlation;
      }
      r_.hadSignal = true;
      r_.balanceMin = std::min(r_.balanceMin, m.balance);
      r_.balanceMax = std::max(r_.balanceMax, m.balance);
      r_.correlationMin = std::min(r_.correlationMin, m.correlation);
      r_.correlationMax = std::max(r_.correlationMax, m.correlation);
    }
    ++mark_;
  }

  // The editor as it is now, kept in memory for the writing stage.
  bool Picture(double seconds) {
    // A negative time stands for the picture at the end, which also gets a file name without a
    // time. Without an output stem there is nothing to draw, and that is a success.
    if (job_.outputStem.empty()) return true;
    PendingFile p;
    p.kind = seconds < 0.0 ? "picture" : "picture at " + Seconds(seconds) + " s";
    p.path =
        seconds < 0.0 ? job_.outputStem + "-meter.png" : job_.outputStem + "-meter-at-" + Seconds(seconds) + "s.png";
    std::string error;
    if (!host_.EditorPicture(o_.scale, p.bytes, error)) {
      // A picture is extra: the figures stand without it.
      r_.outputErrors.push_back(p.path + ": cannot draw the editor: " + error);
      return true;
    }
    r_.pending.push_back(std::move(p));
    return true;
  }

  struct At {
    double seconds;
    int64_t frame;
  };
  AudioInput& input_;
  const Options& o_;
  const FileJob& job_;
  FileReport& r_;
  PluginHost host_;
  LoudnessMeter loudness_;
  ChannelTally tally_;
  std::vector<At> at_;
  std::string csv_;
  // The next mark to take, counted from 1, so the first row describes the audio up to 0.1 s.
  int64_t mark_ = 1;
};

}  // namespace

const char* StatusName(int status) {
  switch (status) {
    case kExitOk: return "ok";
    case kExitBadInput: return "bad input";
    default: return "failed";
  }
}

// The comparison is strict, so a peak of exactly -80 dB is not silent. A channel made only of NaN
// samples has a peak of minus infinity and is silent, while one with an infinity is not.
bool ChannelFigures::Silent() const { return samplePeakDb < kSilentChannelDb; }

bool FileReport::PassedChecks() const {
  // An empty list passes, so a file without checks is never held back here.
  return std::all_of(checks.begin(), checks.end(), [](const CheckResult& c) { return c.pass; });
}

std::string FileReport::SilentChannels() const {
  std::string names;
  for (size_t i = 0; i < channelFigures.size(); ++i)
    if (channelFigures[i].Silent()) names += (names.empty() ? "" : ", ") + layout.Name(static_cast<int>(i));
  return names;
}

int64_t FileReport::NonFiniteSamples() const {
  int64_t n = 0;
  for (const ChannelFigures& f : channelFigures) n += f.nonFinite;
  return n;
}

int64_t FileReport::ClippedSamples() const {
  int64_t n = 0;
  for (const ChannelFigures& f : channelFigures) n += f.clipped;
  return n;
}

double FileReport::HighestTruePeak() const {
  // Starts at minus infinity, which is also the answer when no channel has a peak; RunChecks reads
  // that as not measured.
  double peak = -kInfinity;
  for (const ChannelFigures& f : channelFigures) peak = std::max(peak, f.truePeakDb);
  return peak;
}

// Null means that the figure exists. Exactly 0.4 s is long enough, which is 19200 frames at 48
// kHz.
const char* IntegratedStatus(const FileReport& r) {
  if (r.Duration() < kGatingBlock) return "too short for integrated loudness";
  return std::isfinite(r.loudness.integratedLufs) ? nullptr : "no signal";
}

const char* RangeStatus(const FileReport& r) {
  if (r.Duration() < kShortTermWindow) return "too short for loudness range";
  // Tests the number of values behind the range and not the range itself, as a range of 0 can be a
  // real result.
  return r.loudness.rangeValues > 0 ? nullptr : "no signal";
}

const char* MomentaryStatus(const FileReport& r) {
  if (r.Duration() < kGatingBlock) return "too short for momentary loudness";
  return std::isfinite(r.loudness.maxMomentaryLufs) ? nullptr : "no signal";
}

const char* ShortTermStatus(const FileReport& r) {
  return std::isfinite(r.loudness.maxShortTermLufs) ? nullptr : "no signal";
}

const char* CorrelationStatus(const FileReport& r) {
  // Mono is reported first, whether or not the file has signal.
  if (r.channels < 2) return "mono";
  return r.hadSignal ? nullptr : "no signal";
}

const char* TruePeakStatus(double truePeakDb) {
  // Only infinities get a status: plus infinity comes from an infinite sample, minus infinity from
  // silence.
  if (std::isinf(truePeakDb)) return truePeakDb > 0.0 ? "inf" : "no signal";
  return nullptr;
}

bool WantsSilentChannelCheck(const Options& o) {
  // A negative setting means no choice was made; the check then comes along with any other
  // delivery check. Zero turns it off and a positive value turns it on.
  if (o.silentChannels >= 0) return o.silentChannels > 0;
  return !std::isnan(o.targetLufs) || !std::isnan(o.maxTruePeak) || !std::isnan(o.minCorrelation);
}

FileReport MeasureFile(AudioInput& input, const Options& o, const FileJob& job, std::FILE* progressStream) {
  FileReport r;
  r.job = job;
  r.description = input.Description();
  r.sampleRate = input.SampleRate();
  r.channels = input.Channels();
  r.frames = input.Frames();
  // The layout must be resolved before the Measurement is built, because its loudness meter takes
  // the layout.
  r.layout = ResolveLayout(r.channels, input.FileLayout());
  // Recognises an assumed channel order by the wording of the layout's source text, so that
  // wording and this search must change together.
  if (r.layout.source.find("standard order") != std::string::npos) {
    std::string order;
    for (int c = 0; c < r.channels; ++c) order += (c ? " " : "") + r.layout.Name(c);
    r.warnings.push_back(job.source + ": no channel map in the file; loudness takes " + r.layout.source + " (" + order +
                         ")");
  }
  Measurement measurement(input, o, job, r);
  if (!measurement.Run(progressStream)) {
    // Drops pictures already made, so a failed file writes nothing. The measured flag stays false
    // and no checks run.
    r.pending.clear();
    return r;
  }
  r.measured = true;
  for (const ChannelFigures& f : r.channelFigures)
    if (f.nonFinite > 0) {
      // The count covers all channels, so one warning is enough and the loop ends at the first
      // affected channel.
      r.warnings.push_back(job.source + ": " + std::to_string(r.NonFiniteSamples()) +
                           " non-finite samples (NaN or infinity), metered as silence");
      break;
    }
  RunChecks(o, r);
  return r;
}

void WriteFileOutputs(FileReport& r, const Options& o, std::FILE* standardOutput) {
  // An unmeasured file has nothing to write, and its status from the failure stays as it is.
  if (!r.measured) return;
  std::string error;
  if (!r.job.plotPath.empty()) {
    std::string png;
    if (DrawPlot(r, o, png, error))
      r.pending.push_back({"plot", r.job.plotPath, std::move(png)});
    else
      r.outputErrors.push_back(r.job.plotPath + ": cannot draw the plot: " + error);
  }
  for (PendingFile& p : r.pending) {
    // A dash means standard output, which has no folder to make and is not listed among the
    // written files.
    if (p.path == "-") {
      if (!PutOutput(p.path, p.bytes, standardOutput, error)) r.outputErrors.push_back(error);
      continue;
    }
    const std::filesystem::path folder = PathFromUtf8(p.path).parent_path();
    // A bare file name has no parent folder, so folder creation is skipped. One failed output does
    // not stop the others.
    if ((folder.empty() || MakeFolder(Utf8FromPath(folder), error)) &&
        PutOutput(p.path, p.bytes, standardOutput, error))
      r.written.push_back({p.kind, p.path});
    else
      r.outputErrors.push_back(error);
  }
  r.pending.clear();
  // This also catches pictures that could not be drawn during measuring, as they were added to the
  // same list.
  if (!r.outputErrors.empty()) r.status = kExitFailure;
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
  FileReport r = MeasureFile(*opened.input, options, job, progress);
  // The warning from opening goes ahead of those found while measuring.
  if (!opened.warning.empty()) r.warnings.insert(r.warnings.begin(), opened.warning);
  WriteFileOutputs(r, options);
  return r;
}

}  // namespace kelvane::meter_tool
