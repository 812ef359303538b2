// Checking deliveries: what the tool must never let through, and the figures it must never lose.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "tests/tool/SoundFiles.h"
#include "tests/tool/ToolRun.h"

namespace kelvane::tool_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

double Amplitude(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

SampleFunction Tone(double dbfs) { return Sine(Amplitude(dbfs), 1000.0, kRate); }

// Only channel `only` carries the signal.
SampleFunction OnlyIn(int only, SampleFunction f) {
  return [only, f](long frame, int channel) { return channel == only ? f(frame, channel) : 0.0; };
}

// A tone whose level steps through (dBFS, seconds) sections, silence after.
SampleFunction Steps(std::vector<std::pair<double, double>> sections) {
  return [sections](long frame, int) {
    const double t = static_cast<double>(frame) / kRate;
    double start = 0.0;
    for (const auto& [dbfs, seconds] : sections) {
      if (t < start + seconds) return Amplitude(dbfs) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
      start += seconds;
    }
    return 0.0;
  };
}

// A sound file with a channel map (WAVE_FORMAT_EXTENSIBLE's mask).
bool WriteMappedWave(const std::string& path, const std::vector<int>& map, double seconds, const SampleFunction& f) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = static_cast<int>(map.size());
  info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<int> places = map;
  sf_command(file, SFC_SET_CHANNEL_MAP_INFO, places.data(), static_cast<int>(places.size() * sizeof(int)));
  const auto frames = static_cast<long>(seconds * kRate);
  std::vector<float> data(static_cast<size_t>(frames) * map.size());
  for (long i = 0; i < frames; ++i)
    for (size_t c = 0; c < map.size(); ++c)
      data[static_cast<size_t>(i) * map.size() + c] = static_cast<float>(f(i, static_cast<int>(c)));
  const bool ok = sf_writef_float(file, data.data(), frames) == frames;
  sf_close(file);
  return ok;
}

// The offset of a chunk's size field in a RIFF file.
size_t ChunkSizeAt(const std::string& bytes, const char* id) {
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, id) == 0) return at + 4;
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

json ParseJson(const std::string& path) { return json::parse(ReadText(path)); }

// The row of a batch table that starts with `file`.
std::string TableRow(const std::string& out, const std::string& file) {
  const auto at = out.find("\n" + file + " ");
  return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

class ToolDelivery : public SoundFolderTest {
 protected:
  std::string report = folder / "report.json";
};

// A copy cut short, or a header that promises more than the file holds, is bad input: never a
// shorter file that passes.
TEST_F(ToolDelivery, TruncatedFilesAreBadInputNotShorterFiles) {
  const std::string wav = folder / "cut.wav", aiff = folder / "cut.aiff", flac = folder / "cut.flac";
  const std::string promise = folder / "promise.wav";
  ASSERT_TRUE(WriteSoundFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, kRate, 4 * kRate, Tone(-20.0)));
  ASSERT_TRUE(WriteSoundFile(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, kRate, 4 * kRate, Tone(-20.0)));
  ASSERT_TRUE(WriteSoundFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, kRate, 4 * kRate, Tone(-20.0)));
  ASSERT_TRUE(WriteSoundFile(promise, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, 2 * kRate, Tone(-20.0)));
  for (const std::string& cut : {wav, aiff, flac}) fs::resize_file(cut, fs::file_size(cut) / 2);
  // An intact file whose data chunk claims a second more than there is.
  std::string bytes = ReadBytes(promise);
  const size_t sizeAt = ChunkSizeAt(bytes, "data");
  ASSERT_NE(sizeAt, std::string::npos);
  uint32_t size = 0;
  std::memcpy(&size, bytes.data() + sizeAt, 4);
  size += kRate * 4;
  std::memcpy(bytes.data() + sizeAt, &size, 4);
  WriteBytes(promise, bytes);

  for (const std::string& file : {wav, aiff, flac, promise}) {
    SCOPED_TRACE(file);
    const RunResult one = RunTool({file, "--target-lufs", "-20", "--json", report});
    EXPECT_EQ(one.exitCode, 2) << one.out;
    EXPECT_NE(one.err.find(file + ": truncated"), std::string::npos) << one.err;
    EXPECT_EQ(one.out.find("Checks: pass"), std::string::npos) << one.out;
  }
  const RunResult batch = RunTool({wav, promise, "--json", report, "--target-lufs", "-20"});
  EXPECT_EQ(batch.exitCode, 2);
  EXPECT_NE(TableRow(batch.out, wav).find("bad input"), std::string::npos) << batch.out;
  EXPECT_NE(TableRow(batch.out, promise).find("bad input"), std::string::npos) << batch.out;
  const auto doc = ParseJson(report);
  for (const auto& file : doc["files"]) {
    EXPECT_EQ(file["status"], "bad input");
    EXPECT_NE(file["error"].get<std::string>().find("truncated"), std::string::npos) << file["error"];
  }
}

// Figures come before pictures: an output that cannot be written leaves every figure standing.
TEST_F(ToolDelivery, AnOutputThatFailsKeepsEveryFigure) {
  const std::string tone = Make("tone.wav", 2, 2.0, Tone(-20.0));
  const std::string other = Make("other.wav", 2, 2.0, Tone(-30.0));
  { std::ofstream(folder / "blocker") << "a file where a folder should be"; }
  const std::string blocked = folder / "blocker/out";

  const RunResult one = RunTool({tone, "-o", blocked, "--json", report});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(one.Row("Max peak (dB)"), (std::vector<double>{-20.0, -20.0})) << one.out;
  EXPECT_NE(one.out.find("Integrated"), std::string::npos);
  EXPECT_NE(one.err.find("blocker"), std::string::npos) << one.err;
  EXPECT_NEAR(ParseJson(report)["files"][0]["loudness"]["integrated_lufs"].get<double>(), -20.0, 0.1);

  const RunResult batch = RunTool({tone, other, "-o", blocked, "--json", report});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_NE(TableRow(batch.out, tone).find("  -20.0"), std::string::npos) << batch.out;
  EXPECT_NE(TableRow(batch.out, other).find("  -30.0"), std::string::npos) << batch.out;
  const auto doc = ParseJson(report);
  ASSERT_EQ(doc["files"].size(), 2u);
  EXPECT_NEAR(doc["files"][1]["loudness"]["integrated_lufs"].get<double>(), -30.0, 0.1);
  EXPECT_FALSE(doc["files"][1]["output_errors"].empty());
}

// Pictures only where asked for: never beside the inputs, never with --no-pictures.
TEST_F(ToolDelivery, PicturesOnlyWithAnOutputFolder) {
  const fs::path inputs = folder.Path() / "deliveries";
  fs::create_directories(inputs);
  const std::string tone = (inputs / "tone.wav").string();
  ASSERT_TRUE(WriteSoundFile(tone, kWav, 2, kRate, kRate, Tone(-20.0)));
  auto files = [](const fs::path& where) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(where)) ++n;
    return n;
  };
  const fs::path before = fs::current_path();
  fs::current_path(inputs);
  const RunResult single = RunTool({tone});
  const RunResult batch = RunTool({inputs.string()});
  fs::current_path(before);
  EXPECT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(files(inputs), 1);  // the input alone
  EXPECT_EQ(single.out.find("picture:"), std::string::npos) << single.out;

  const RunResult none = RunTool({tone, "-o", out, "--no-pictures"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_FALSE(fs::exists(fs::path(out) / "tone-meter.png"));
  EXPECT_EQ(RunTool({tone, "-o", out}).exitCode, 0);
  EXPECT_TRUE(fs::exists(fs::path(out) / "tone-meter.png"));
}

// A dead channel fails the hand-over checks by default, named in report, table and JSON.
TEST_F(ToolDelivery, ASilentChannelFailsAnyCheckByName) {
  const std::string dead = Make("dead.wav", 2, 2.0, LeftOnly(Tone(-20.0)));
  const std::string good = Make("good.wav", 2, 2.0, Tone(-20.0));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* line;  // in the single file's report
  };
  const Case cases[] = {
      {{dead, "--min-correlation", "0"}, 3, "Silent channels: R: FAIL"},
      {{dead, "--max-true-peak", "-1"}, 3, "Silent channels: R: FAIL"},
      {{dead, "--no-silent-channels"}, 3, "Silent channels: R: FAIL"},
      {{dead, "--min-correlation", "0", "--allow-silent-channels"}, 0, "Checks: pass"},
      {{dead}, 0, "Silent channels: R"},  // no checks: still named, no verdict
      {{good, "--min-correlation", "0"}, 0, "Silent channels: none: pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", report});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    const auto file = ParseJson(report)["files"][0];
    EXPECT_EQ(file["silent_channels"], c.args[0] == dead ? json::array({"R"}) : json::array());
  }
  const RunResult batch = RunTool({dead, good, "--max-true-peak", "-1", "--json", report});
  EXPECT_EQ(batch.exitCode, 3);
  EXPECT_NE(TableRow(batch.out, dead).find("FAIL silent R"), std::string::npos) << batch.out;
  EXPECT_EQ(ParseJson(report)["files"][0]["checks"]["silent_channels"]["pass"], false);
}

// NaN and infinite samples are counted, warned about and fail; an infinite true peak is
// written as "inf", never as the null of silence.
TEST_F(ToolDelivery, NonFiniteSamplesAreCountedAndFail) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double bad;
    bool infinite;
  };
  for (const Case& c : {Case{"nan.wav", kNan, false}, Case{"inf.wav", kInf, true}}) {
    SCOPED_TRACE(c.name);
    const double bad = c.bad;
    const std::string file = Make(c.name, 2, 2.0, [bad](long i, int ch) {
      return ch == 0 && i % 24000 == 100 ? bad : Amplitude(-20.0) * std::sin(0.1 * static_cast<double>(i));
    });
    // In a batch's CSV too: "inf", never the empty field of a figure that does not exist.
    const std::string other = Make("other.wav", 2, 1.0, Tone(-20.0));
    ASSERT_EQ(RunTool({file, other, "--csv", folder / "batch.csv"}).exitCode, 3);
    const std::string rows = ReadText(folder / "batch.csv");
    const std::string row = rows.substr(rows.find(file));
    EXPECT_EQ(row.find(",inf,") != std::string::npos, c.infinite) << row;
    for (const std::vector<std::string>& checks : {std::vector<std::string>{}, {"--target-lufs", "-20"}}) {
      std::vector<std::string> args = {file, "--json", report, "--csv", folder / "r.csv"};
      args.insert(args.end(), checks.begin(), checks.end());
      const RunResult r = RunTool(args);
      EXPECT_EQ(r.exitCode, 3) << r.out;
      EXPECT_NE(r.err.find("4 non-finite samples"), std::string::npos) << r.err;
      EXPECT_NE(r.out.find("Non-finite samples: L 4: FAIL"), std::string::npos) << r.out;
      const auto f = ParseJson(report)["files"][0];
      EXPECT_EQ(f["channel_figures"][0]["non_finite_samples"], 4);
      EXPECT_EQ(f["checks"]["non_finite"]["pass"], false);
      if (c.infinite) {
        EXPECT_EQ(f["loudness"]["true_peak_dbtp"][0], "inf");
        EXPECT_NE(r.out.find("True peak (dBTP)      inf"), std::string::npos) << r.out;
      } else {
        EXPECT_NEAR(f["loudness"]["true_peak_dbtp"][0].get<double>(), -20.0, 0.2);
      }
    }
  }
}

// Figures that do not exist say why, and a check on them is "not measured", which fails.
TEST_F(ToolDelivery, MissingFiguresHaveAReasonAndFailTheirChecks) {
  const std::string brief = Make("brief.wav", 2, 0.3, Tone(-20.0));
  const std::string silent = Make("silent.wav", 2, 5.0, Silence());
  struct Case {
    std::vector<std::string> args;
    const char* line;
    const char* jsonStatus;  // the integrated loudness's
  };
  const Case cases[] = {
      {{brief, "--target-lufs", "-20"},
       "Integrated loudness - LUFS, target -20.0 LUFS +/- 1.0 LU: not measured",
       "too short for integrated loudness"},
      {{silent, "--target-lufs", "-20"}, "target -20.0 LUFS +/- 1.0 LU: not measured", "no signal"},
      {{silent, "--min-correlation", "0", "--allow-silent-channels"},
       "Lowest correlation -, at least +0.00: not measured",
       "no signal"},
      {{silent, "--max-true-peak", "-1", "--allow-silent-channels"}, "at most -1.0 dBTP: not measured", "no signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", report});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("(") + c.jsonStatus + ")"), std::string::npos) << r.out;
    const auto file = ParseJson(report)["files"][0];
    EXPECT_EQ(file["loudness"]["integrated_status"], c.jsonStatus);
    EXPECT_TRUE(file["loudness"]["integrated_lufs"].is_null());
  }
  const auto silentFile = ParseJson(report)["files"][0];
  EXPECT_EQ(silentFile["meter"]["correlation_status"], "no signal");
}

// A check line's figure carries the digits its verdict rests on.
TEST_F(ToolDelivery, CheckLinesNeverContradictTheirFigures) {
  struct Case {
    double dbfs;
    std::vector<std::string> check;
    int exitCode;
    const char* prefix;  // the line up to its figure
    int decimals;        // that the figure shows
  };
  // A stereo 1 kHz sine reads its level in dBFS as integrated loudness and as true peak,
  // within a few hundredths.
  const Case cases[] = {
      {-23.54, {"--target-lufs", "-23", "--tolerance", "0.5"}, 3, "Integrated loudness ", 2},
      {-23.46, {"--target-lufs", "-23", "--tolerance", "0.5"}, 0, "Integrated loudness ", 1},
      {-0.96, {"--max-true-peak", "-1"}, 3, "True peak ", 2},
      {-1.06, {"--max-true-peak", "-1"}, 0, "True peak ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbfs);
    std::vector<std::string> args = {Make("level.wav", 2, 5.0, Tone(c.dbfs))};
    args.insert(args.end(), c.check.begin(), c.check.end());
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    const auto at = r.out.rfind("  " + std::string(c.prefix));  // the check lines come last
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string figure =
        r.out.substr(at + 2 + std::strlen(c.prefix),
                     r.out.find(' ', at + 2 + std::strlen(c.prefix)) - at - 2 - std::strlen(c.prefix));
    EXPECT_EQ(figure.size() - figure.find('.') - 1, static_cast<size_t>(c.decimals)) << figure;
    // The printed figure alone leads to the printed verdict.
    const double shown = std::stod(figure);
    const bool passes = c.check[0] == "--target-lufs" ? std::fabs(shown + 23.0) <= 0.5 : shown <= -1.0;
    EXPECT_EQ(passes, c.exitCode == 0) << figure;
  }
}

// BS.1770 over every channel with its weight, laid out as the file says or in the standard order.
TEST_F(ToolDelivery, MultichannelLoudnessCountsEveryChannelWithItsWeight) {
  struct Case {
    const char* name;
    int channels;
    std::vector<int> map;  // empty: no map in the file
    int toneIn;
    double integrated;  // NaN: no signal
    const char* layoutWarning;
  };
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"centre.wav", 6, {}, 2, -26.0, "the standard order for 6 channels (L R C LFE Ls Rs)"},
      {"lfe.wav", 6, {}, 3, kNone, "the standard order for 6 channels"},
      {"surround.wav", 6, {}, 4, -24.5, "the standard order for 6 channels"},
      {"left.wav", 6, {}, 0, -26.0, "the standard order for 6 channels"},
      {"three.wav", 3, {}, 2, -26.0, "the standard order for 3 channels (L R C)"},
      // The file's own map: its fourth channel is the LFE, not a surround.
      {"mapped-lfe.wav",
       4,
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
       3,
       kNone,
       nullptr},
      {"mapped-centre.wav",
       4,
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE},
       2,
       -26.0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / c.name;
    const SampleFunction tone = OnlyIn(c.toneIn, Tone(-23.0));
    if (c.map.empty())
      ASSERT_TRUE(WriteSoundFile(file, kWav, c.channels, kRate, 5 * kRate, tone));
    else
      ASSERT_TRUE(WriteMappedWave(file, c.map, 5.0, tone));
    const RunResult r = RunTool({file, "--json", report});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.layoutWarning) {
      EXPECT_NE(r.err.find(c.layoutWarning), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(r.out.find("the plug-in meters channels 1 and 2"), std::string::npos) << r.out;
    const auto f = ParseJson(report)["files"][0];
    EXPECT_EQ(f["meter_channels"], json::array({0, 1}));
    EXPECT_EQ(f["channels"], c.channels);
    EXPECT_EQ(f["channel_figures"].size(), static_cast<size_t>(c.channels));
    EXPECT_EQ(f["loudness"]["true_peak_dbtp"].size(), static_cast<size_t>(c.channels));
    if (std::isnan(c.integrated)) {
      EXPECT_EQ(f["loudness"]["integrated_status"], "no signal");
    } else {
      EXPECT_NEAR(f["loudness"]["integrated_lufs"].get<double>(), c.integrated, 0.1);
    }
  }
}

// The loudness range from short-term values every 100 ms, with EBU Tech 3342's gates (the
// test set's own signals are among the EBU cases of the loudness tests).
TEST_F(ToolDelivery, LoudnessRangeFollowsShortTermValuesTenTimesASecond) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> sections;
    double range, tolerance;
  };
  const Case cases[] = {
      // A short dip: 3 s at -20, 3 s at -30, 3 s at -20. Short-term values every 100 ms from
      // 3 s on span 7.1 LU between their 10th and 95th percentiles; one a second sees 4.0.
      {"dip.wav", {{-20.0, 3.0}, {-30.0, 3.0}, {-20.0, 3.0}}, 7.08, 0.3},
      // A level step near the end: 9 s at -20, 1.5 s at -26 (0.0 one value a second).
      {"step.wav", {{-20.0, 9.0}, {-26.0, 1.5}}, 0.83, 0.3},
      {"gap.wav", {{-23.0, 5.0}, {-33.0, 2.5}, {-23.0, 5.0}}, 4.69, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double seconds = 0.0;
    for (const auto& s : c.sections) seconds += s.second;
    const RunResult r = RunTool({Make(c.name, 2, seconds, Steps(c.sections)), "--block", "4096", "--json", report});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NEAR(ParseJson(report)["files"][0]["loudness"]["range_lu"].get<double>(), c.range, c.tolerance);
  }
}

// Whole-file figures per channel, beside the meter's end-of-file readings.
TEST_F(ToolDelivery, WholeFileFiguresSurviveAnEndInSilence) {
  // 5 s of a -20 dBFS tone, 5 s of silence: -26.0 dB RMS over the file, -23.0 sine-referenced.
  const std::string fades = Make("fades.wav", 2, 10.0, Steps({{-20.0, 5.0}}));
  const std::string hot = Make("hot.wav", 2, 1.0, [](long i, int c) {
    return c == 0 ? (i % 4800 == 0 ? 1.0 : 0.1 * std::sin(0.05 * static_cast<double>(i))) : 0.25;
  });
  const RunResult one = RunTool({fades, "--json", report});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const auto rms = one.Row("Overall RMS (dB)");
  ASSERT_EQ(rms.size(), 2u) << one.out;
  EXPECT_NEAR(rms[0], -23.0, 0.05);
  EXPECT_NEAR(ParseJson(report)["files"][0]["channel_figures"][1]["rms_db"].get<double>(), -23.0, 0.05);
  EXPECT_NEAR(ParseJson(report)["files"][0]["duration_s"].get<double>(), 10.0, 1e-9);

  const RunResult h = RunTool({hot, "--json", report});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  const auto f = ParseJson(report)["files"][0]["channel_figures"];
  EXPECT_EQ(f[0]["clipped_samples"], 10);  // one full-scale sample every 100 ms
  EXPECT_NEAR(f[0]["sample_peak_db"].get<double>(), 0.0, 1e-6);
  EXPECT_NEAR(f[1]["dc_offset"].get<double>(), 0.25, 1e-6);
  EXPECT_NEAR(f[0]["dc_offset"].get<double>(), 0.0, 0.01);
  EXPECT_NE(h.out.find("+0.2500"), std::string::npos) << h.out;

  // The batch table's RMS is the whole file's, not the end's silence.
  const RunResult batch = RunTool({fades, hot});
  EXPECT_NE(TableRow(batch.out, fades).find("  -23.0   -23.0"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("RMS over the whole file"), std::string::npos);
}

// Any file name gives valid JSON; outputs keep their place under the folder metered.
TEST_F(ToolDelivery, NamesSurviveAnyBytesAndKeepTheirFolders) {
  const fs::path inputs = folder.Path() / "in";
  fs::create_directories(inputs / "A");
  fs::create_directories(inputs / "B");
  const std::string latin1 = (inputs / "caf\xE9.wav").string();
  ASSERT_TRUE(WriteSoundFile(latin1, kWav, 2, kRate, kRate / 2, Tone(-20.0)));
  ASSERT_TRUE(WriteSoundFile((inputs / "A/mix.wav").string(), kWav, 2, kRate, kRate / 2, Tone(-20.0)));
  ASSERT_TRUE(WriteSoundFile((inputs / "B/mix.wav").string(), kWav, 2, kRate, kRate / 2, Tone(-30.0)));
  ASSERT_TRUE(WriteSoundFile((inputs / "\xC3\xA9t\xC3\xA9.wav").string(), kWav, 2, kRate, kRate / 2, Tone(-20.0)));

  const RunResult r = RunTool({inputs.string(), "-o", out, "--json", report});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json doc;
  ASSERT_NO_THROW(doc = ParseJson(report));
  bool found = false;
  for (const auto& file : doc["files"])
    if (file["input"] == (inputs / "caf%E9.wav").string()) {
      found = true;
      const std::string hex = file["input_bytes_hex"];
      EXPECT_EQ(hex.substr(hex.size() - 10), "e92e776176");  // "\xE9.wav"
    }
  EXPECT_TRUE(found) << doc["files"];
  EXPECT_TRUE(fs::exists(fs::path(out) / "A/mix-meter.png"));
  EXPECT_TRUE(fs::exists(fs::path(out) / "B/mix-meter.png"));
  // A later run on B alone leaves A's picture as it was.
  const auto written = fs::last_write_time(fs::path(out) / "A/mix-meter.png");
  ASSERT_EQ(RunTool({(inputs / "B").string(), "-o", out}).exitCode, 0);
  EXPECT_EQ(fs::last_write_time(fs::path(out) / "A/mix-meter.png"), written);

  // The table's columns line up whatever the names are made of: the figures end where the
  // heading's do, counted in characters.
  auto columns = [](const std::string& line) {
    size_t width = 0;
    for (const char c : line) width += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return width;
  };
  const std::string accented = TableRow(r.out, (inputs / "\xC3\xA9t\xC3\xA9.wav").string());
  const std::string plain = TableRow(r.out, (inputs / "A/mix.wav").string());
  ASSERT_FALSE(accented.empty()) << r.out;
  EXPECT_EQ(columns(accented.substr(
                0, accented.find("  pass") == std::string::npos ? accented.rfind("  -") : accented.find("  pass"))),
            columns(plain.substr(0, plain.rfind("  -"))))
      << r.out;
}

// The habits of the field: "-" for standard output, -q, the jobs that ran, the files skipped.
TEST_F(ToolDelivery, CommandLineHabits) {
  const fs::path inputs = folder.Path() / "in";
  fs::create_directories(inputs);
  ASSERT_TRUE(WriteSoundFile((inputs / "loud.wav").string(), kWav, 2, kRate, kRate, Tone(-10.0)));
  ASSERT_TRUE(WriteSoundFile((inputs / "short.wav").string(), kWav, 2, kRate, kRate / 4, Tone(-20.0)));
  { std::ofstream(inputs / "notes.txt") << "mastered on Tuesday\n"; }

  const fs::path before = fs::current_path();
  fs::current_path(folder.Path());
  const RunResult toStdout = RunTool({inputs.string(), "--json", "-", "-j", "5"});
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(folder.Path() / "-"));
  json doc;
  ASSERT_NO_THROW(doc = json::parse(toStdout.out)) << toStdout.out;
  EXPECT_EQ(doc["options"]["jobs"], 2);  // two files: two jobs ran
  EXPECT_EQ(doc["skipped_files"], json::array({(inputs / "notes.txt").string()}));

  // "-" for the CSV too, one file or many.
  const RunResult csv = RunTool({(inputs / "loud.wav").string(), "--csv", "-"});
  EXPECT_EQ(csv.out.rfind("time_s,peak_l_db", 0), 0u) << csv.out;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 11);  // header, 0.1 .. 1.0 s
  EXPECT_EQ(RunTool({inputs.string(), "--csv", "-"}).out.rfind("file,status,", 0), 0u);
  EXPECT_FALSE(fs::exists("-"));

  // Quiet: no table, only the failed checks, each with its file.
  const RunResult quiet = RunTool({inputs.string(), "-q", "--max-true-peak", "-12"});
  EXPECT_EQ(quiet.exitCode, 3);
  EXPECT_EQ(quiet.out, (inputs / "loud.wav").string() + ": True peak -10.0 dBTP, at most -12.0 dBTP: FAIL\n");

  // --at past the end of one file of a batch: that file's picture is left out, by name.
  const RunResult at = RunTool({inputs.string(), "-o", out, "--at", "0.5"});
  EXPECT_EQ(at.exitCode, 0) << at.err;
  EXPECT_NE(at.err.find((inputs / "short.wav").string() + ": --at 0.5"), std::string::npos) << at.err;
  EXPECT_TRUE(fs::exists(fs::path(out) / "loud-meter-at-0.5s.png"));
  EXPECT_TRUE(fs::exists(fs::path(out) / "short-meter.png"));
  // "failed" means a failed check only.
  EXPECT_NE(at.out.find("2 metered, 0 bad input, 0 tool errors"), std::string::npos) << at.out;
}

}  // namespace
}  // namespace kelvane::tool_test
