// Many files in one call: folders, order, parallel runs, bad files, exit status, JSON and CSV.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "tests/tool/SoundFiles.h"
#include "tests/tool/ToolRun.h"
#include "tools/faceplate-gen/Text.h"
#include "tools/kelvane-meter/Plot.h"

namespace kelvane::tool_test {
namespace {

namespace fs = std::filesystem;

// The table's rows: the first word of each line between the heading row and the blank line.
std::vector<std::string> TableFiles(const std::string& out) {
  std::vector<std::string> files;
  std::istringstream lines(out.substr(out.find("\nFile ") + 1));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && !line.empty()) files.push_back(line.substr(0, line.find(' ')));
  return files;
}

std::string TableRow(const std::string& out, const std::string& file) {
  const auto at = out.find("\n" + file + " ");
  return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// A folder as deliveries come: stems in a subfolder, a text file, and one broken file.
class ToolBatch : public SoundFolderTest {
 protected:
  ToolBatch() {
    fs::create_directories(folder.Path() / "album" / "stems");
    Make("album/02 second.wav", Sine(0.25, 1000.0, kRate));
    Make("album/01 first.flac", Sine(0.5, 1000.0, kRate), SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    Make("album/stems/bass.wav", LeftOnly(Sine(0.5, 100.0, kRate)));
    { std::ofstream(folder / "album/notes.txt") << "mastered on Tuesday\n"; }
    { std::ofstream(folder / "album/stems/broken.wav") << "RIFF and nothing else"; }
    Make("single.wav", Sine(1.0, 500.0, kRate));
  }
  void Make(const std::string& name, const SampleFunction& f, int format = kWav) {
    ASSERT_TRUE(WriteSoundFile(folder / name, format, 2, kRate, kRate, f));
  }
  std::string album = folder / "album";
};

TEST_F(ToolBatch, FolderWithABadFileFinishesInStableOrderAndReportsIt) {
  const RunResult r = RunTool({folder / "single.wav", album, "-o", out, "-j", "3"});
  EXPECT_EQ(r.exitCode, 2) << r.err;  // bad input among the files
  // The order given, the folder's files sorted by path; the text file skipped and counted.
  EXPECT_EQ(TableFiles(r.out), (std::vector<std::string>{folder / "single.wav", album + "/01", album + "/02",
                                                         album + "/stems/bass.wav", album + "/stems/broken.wav"}))
      << r.out;
  EXPECT_NE(r.out.find("5 files (1 other file skipped), 3 at once"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 metered, 1 bad input, 0 tool errors"), std::string::npos);
  EXPECT_NE(TableRow(r.out, album + "/stems/broken.wav").find("bad input"), std::string::npos);
  // The bad file's one line, and nothing else on standard error.
  EXPECT_EQ(r.err, "kelvane-meter: " + album +
                       "/stems/broken.wav: not a sound file this tool can read (Format not recognised)\n");
  // Every good file got its picture.
  for (const char* name : {"single-meter.png", "01 first-meter.png", "02 second-meter.png", "stems/bass-meter.png"})
    EXPECT_TRUE(fs::exists(fs::path(out) / name)) << name;
  EXPECT_FALSE(fs::exists(fs::path(out) / "stems/broken-meter.png"));
  // Figures from each file's own instance: the -6 dB sine, the -12 dB one, the left-only stem.
  const std::string first = TableRow(r.out, album + "/01");
  EXPECT_EQ(first.substr(first.find("  -6.0")).substr(0, 16), "  -6.0    -6.0  ") << first;
  const std::string bass = TableRow(r.out, album + "/stems/bass.wav");
  EXPECT_NE(bass.find("  -6.0  -100.0"), std::string::npos) << bass;
}

TEST_F(ToolBatch, OneJobOrManyGiveTheSameTable) {
  const RunResult one = RunTool({album, folder / "single.wav", "-o", out, "-j", "1"});
  const RunResult many = RunTool({album, folder / "single.wav", "-o", out, "-j", "8"});
  ASSERT_EQ(one.exitCode, 2);
  ASSERT_EQ(many.exitCode, 2);
  auto body = [](const std::string& text) { return text.substr(text.find('\n')); };  // all but "N at once"
  EXPECT_EQ(body(one.out), body(many.out));
  EXPECT_EQ(one.err, many.err);
}

TEST_F(ToolBatch, ExitStatusIsTheWorstFile) {
  const std::string good = folder / "single.wav", quiet = album + "/02 second.wav";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{good, quiet}, 0},
      {{good, quiet, "--max-true-peak", "-3"}, 3},                          // the full-scale sine fails
      {{good, quiet, "--max-true-peak", "-3", folder / "missing.wav"}, 2},  // bad input outweighs a check
      {{quiet, folder / "missing.wav"}, 2},
      {{good, folder.Path().string() + "/out-of-nothing"}, 2},  // a missing input, not a folder
      {{good, quiet, "--min-correlation", "0.9"}, 0},
  };
  fs::create_directories(folder.Path() / "empty");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.out << r.err;
  }
  // A folder without sound files says so and counts as bad input.
  const RunResult empty = RunTool({folder / "empty", "-o", out});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_EQ(empty.err, "kelvane-meter: " + (folder / "empty") + ": no sound files in this folder\n");
  EXPECT_EQ(empty.out, "");
  // An output that cannot be written is a failure of the tool, above everything else.
  { std::ofstream(folder / "blocker") << "a file where a folder should be"; }
  EXPECT_EQ(RunTool({good, quiet, folder / "missing.wav", "-o", out, "--json", folder / "blocker/r.json"}).exitCode, 1);
}

TEST_F(ToolBatch, JsonHoldsEveryFigureOptionsAndVersions) {
  const std::string json = folder / "report.json";
  const RunResult r = RunTool(
      {album, "-o", out, "--json", json, "--target-lufs", "-6", "--tolerance", "2", "--min-correlation", "0.5"});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.out.find("json: " + json), std::string::npos);
  const nlohmann::json doc = nlohmann::json::parse(ReadText(json));
  EXPECT_EQ(doc["tool"], "kelvane-meter");
  EXPECT_EQ(doc["plugin"], "Quorell by Kelvane");
  EXPECT_EQ(doc["version"], doc["plugin_version"]);
  EXPECT_EQ(doc["loudness_library"].get<std::string>().rfind("libebur128 ", 0), 0u);
  EXPECT_EQ(doc["skipped"], 1);
  EXPECT_EQ(doc["options"]["target_lufs"], -6.0);
  EXPECT_EQ(doc["options"]["tolerance_lu"], 2.0);
  EXPECT_TRUE(doc["options"]["max_true_peak_dbtp"].is_null());
  ASSERT_EQ(doc["files"].size(), 4u);
  const auto& first = doc["files"][0];
  EXPECT_EQ(first["input"], album + "/01 first.flac");
  EXPECT_EQ(first["status"], "ok");
  EXPECT_EQ(first["channels"], 2);
  EXPECT_EQ(first["sample_rate_hz"], 48000);
  EXPECT_EQ(first["frames"], 48000);
  for (const char* pair : {"max_peak_db", "held_peak_db", "rms_db", "rms_hold_db", "dynamic_db"}) {
    ASSERT_EQ(first["meter"][pair].size(), 2u) << pair;
    EXPECT_TRUE(first["meter"][pair][0].is_number()) << pair;
  }
  EXPECT_NEAR(first["meter"]["max_peak_db"][0].get<double>(), -6.02, 0.01);
  for (const char* one : {"balance", "correlation", "balance_min", "balance_max", "correlation_min", "correlation_max"})
    EXPECT_TRUE(first["meter"][one].is_number()) << one;
  EXPECT_NEAR(first["loudness"]["integrated_lufs"].get<double>(), -6.0, 0.1);  // a -6 dBFS stereo sine
  for (const char* one : {"max_short_term_lufs", "max_momentary_lufs"})
    EXPECT_TRUE(first["loudness"][one].is_number()) << one;
  // One second holds no full short-term window: no range, and the reason beside it.
  EXPECT_TRUE(first["loudness"]["range_lu"].is_null());
  EXPECT_EQ(first["loudness"]["range_status"], "too short for loudness range");
  EXPECT_EQ(first["loudness"]["true_peak_dbtp"].size(), 2u);
  EXPECT_EQ(first["checks"]["target_lufs"]["pass"], true);
  EXPECT_EQ(first["checks"]["target_lufs"]["tolerance"], 2.0);
  EXPECT_EQ(first["checks"]["min_correlation"]["pass"], true);
  EXPECT_EQ(first["pass"], true);
  EXPECT_EQ(first["outputs"][0]["kind"], "picture");
  // The quiet file misses the target, the left-only stem has no correlation, the broken one no figures.
  EXPECT_EQ(doc["files"][1]["pass"], false);
  EXPECT_EQ(doc["files"][2]["checks"]["min_correlation"]["pass"], false);
  const auto& broken = doc["files"][3];
  EXPECT_EQ(broken["status"], "bad input");
  EXPECT_TRUE(broken["error"].get<std::string>().find("broken.wav") != std::string::npos);
  EXPECT_FALSE(broken.contains("meter"));
}

TEST_F(ToolBatch, CsvSumsUpEveryFileAndKeepsEachFilesReadings) {
  const std::string csv = folder / "summary.csv";
  const RunResult r = RunTool({album, "-o", out, "--csv", csv});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  std::istringstream lines(ReadText(csv));
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);  // header and four files
  EXPECT_EQ(rows[0].rfind("file,status,duration_s,format,sample_rate_hz,channels,max_peak_l_db", 0), 0u);
  const auto columns = std::count(rows[0].begin(), rows[0].end(), ',');
  for (const std::string& row : rows) EXPECT_EQ(std::count(row.begin(), row.end(), ','), columns) << row;
  EXPECT_EQ(rows[4].rfind(album + "/stems/broken.wav,bad input,", 0), 0u);
  // Each good file's readings every 100 ms, next to its picture.
  for (const char* name : {"01 first-readings.csv", "02 second-readings.csv", "stems/bass-readings.csv"}) {
    std::istringstream readings(ReadText((fs::path(out) / name).string()));
    int n = 0;
    for (std::string line; std::getline(readings, line);) ++n;
    EXPECT_EQ(n, 11) << name;  // header, 0.1 .. 1.0 s
  }
}

// The plot's level traces lie where their dB say, and the limits show only when asked for.
// The plot's title is the file's name, in UTF-8: a letter of two bytes is one glyph about the
// width of its plain twin, not the two glyphs of its two bytes.
TEST(ToolPlotText, NamesAreSetByCodePoint) {
  faceplate::Font font;
  ASSERT_TRUE(font.Load(KELVANE_PLOT_FONT));
  const struct {
    const char* plain;
    const char* utf8;
  } cases[] = {{"u", "\u00fc"}, {"O", "\u03a9"}, {"e", "\u00e9"}, {"cafe", "caf\u00e9"}};
  for (const auto& c : cases) {
    const faceplate::Box plain = font.Ink(c.plain, 20.0f, 0.0f), letter = font.Ink(c.utf8, 20.0f, 0.0f);
    EXPECT_NEAR(letter.x1 - letter.x0, plain.x1 - plain.x0, 0.25f * (plain.x1 - plain.x0)) << c.utf8;
  }
}

TEST_F(ToolBatch, PlotDrawsEachFilesTimelineWithItsLimits) {
  const std::string file = folder / "levels.wav";
  ASSERT_TRUE(WriteSoundFile(file, kWav, 2, kRate, 2 * kRate, [](long i, int c) {
    return (c ? 0.01 : 0.1) * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate);
  }));
  for (const bool limits : {false, true}) {
    SCOPED_TRACE(limits);
    std::vector<std::string> args = {file, folder / "single.wav", "-o", out, "--plot"};
    if (limits) args.insert(args.end(), {"--max-true-peak", "-1", "--min-correlation", "0.5"});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, limits ? 3 : 0) << r.err;  // the full-scale sine fails the true-peak check
    const std::string plot = (fs::path(out) / "levels-plot.png").string();
    EXPECT_NE(r.out.find("plot: " + plot), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(fs::path(out) / "single-plot.png"));
    int w = 0, h = 0, n = 0;
    unsigned char* rgba = stbi_load(plot.c_str(), &w, &h, &n, 4);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 1200);
    ASSERT_EQ(h, 600);
    // One column in the second half of the level area (0 dB at y 90, -60 dB at y 420).
    std::vector<int> blue, red, magenta;
    for (int y = 91; y < 420; ++y) {
      const unsigned char* p = rgba + (static_cast<size_t>(y) * 1200 + 800) * 4;
      const int pr = p[0], pg = p[1], pb = p[2];
      if (pb > pr + 60 && pb > pg + 40) blue.push_back(y);
      if (pr > pb + 60 && pr > pg + 60) red.push_back(y);
      // The limit is dashed: look along one dash period.
      for (int x = 800; x < 812; ++x) {
        const unsigned char* q = rgba + (static_cast<size_t>(y) * 1200 + static_cast<size_t>(x)) * 4;
        if (q[0] > 150 && q[1] < 80 && q[2] > 90) {
          magenta.push_back(y);
          break;
        }
      }
    }
    stbi_image_free(rgba);
    ASSERT_FALSE(blue.empty());
    ASSERT_FALSE(red.empty());
    EXPECT_GE(blue.front(), 195);  // left at -20 dB: y 200
    EXPECT_LE(blue.back(), 205);
    EXPECT_GE(red.front(), 305);  // right at -40 dB: y 310
    EXPECT_LE(red.back(), 315);
    if (limits) {
      ASSERT_FALSE(magenta.empty());
      EXPECT_LE(magenta.back(), 100);  // -1 dBTP: y 95.5
    } else {
      EXPECT_TRUE(magenta.empty());
    }
  }
}

// Ticks that read differently at every length, in minutes for long files.
TEST(ToolPlot, TimeAxisLabelsAreDistinctAndLongFilesCountMinutes) {
  for (const double duration : {0.3, 0.7, 2.0, 75.0, 599.0, 3600.0}) {
    SCOPED_TRACE(duration);
    const meter_tool::TimeAxis axis = meter_tool::MakeTimeAxis(duration);
    ASSERT_GE(axis.ticks.size(), 4u);
    for (size_t i = 1; i < axis.ticks.size(); ++i) EXPECT_NE(axis.ticks[i].second, axis.ticks[i - 1].second);
    EXPECT_LE(axis.ticks.back().first, duration + 1e-9);
    EXPECT_STREQ(axis.unit, duration > 600.0 ? "min" : "s");
  }
  EXPECT_EQ(meter_tool::MakeTimeAxis(3600.0).ticks.back().second, "60");
}

// Names in the plots are drawn as UTF-8: "é" is one glyph as wide as "e", not "Ã©".
// A correlation of -1 shows inside the panel's frame, and the true peak has a trace of its own.
TEST_F(ToolBatch, PlotShowsCorrelationAtMinusOneAndTheTruePeak) {
  const std::string file = folder / "inverted.wav";
  // Bursts of a quarter-rate sine off the sample grid: the true peak (-20 dB) lies 3 dB above
  // the samples, and above the RMS of bursts every other 50 ms.
  ASSERT_TRUE(WriteSoundFile(file, kWav, 2, kRate, 2 * kRate, [](long i, int c) {
    const double burst = (i / 2400) % 2 == 0 ? 0.1 : 0.0;
    return (c ? -burst : burst) * std::sin(std::numbers::pi / 2.0 * static_cast<double>(i) + std::numbers::pi / 4.0);
  }));
  ASSERT_EQ(RunTool({file, "-o", out, "--plot"}).exitCode, 0);
  int w = 0, h = 0, n = 0;
  unsigned char* rgba = stbi_load((fs::path(out) / "inverted-plot.png").string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(rgba, nullptr);
  auto pixel = [&](int x, int y) { return rgba + (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 4; };
  // The correlation panel's frame is at y 460 and 560: the green trace lies above its bottom.
  int green = 0, orange = 0;
  for (int y = 461; y < 560; ++y) {
    const unsigned char* p = pixel(800, y);
    green += p[1] > p[0] + 60 && p[1] > p[2] + 30 ? 1 : 0;
  }
  // The true peak (orange) near -20 dB in the level area (0 dB at y 90, -60 dB at y 420).
  for (int y = 190; y < 210; ++y)
    for (int x = 600; x < 1000; ++x) {
      const unsigned char* p = pixel(x, y);
      orange += p[0] > 200 && p[1] > 100 && p[1] < 170 && p[2] < 60 ? 1 : 0;
    }
  stbi_image_free(rgba);
  EXPECT_GT(green, 0);
  EXPECT_GT(orange, 0);
}

}  // namespace
}  // namespace kelvane::tool_test
