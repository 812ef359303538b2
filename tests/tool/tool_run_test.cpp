/*
 * Runs the whole kelvane-meter tool on generated sound files and checks what a user gets: exit
 * code, printed table, error line, CSV and pictures. Each test makes its input with Make in the
 * fixture's temporary folder, calls RunTool, then reads numbers from the result with Row or the
 * printed strings with Texts. Pictures are decoded and read back by ReadoutReader, which ties the
 * pixels to the table. Expected levels follow from the amplitudes of the generated signals.
 */
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tool/ReadoutReader.h"
#include "tests/tool/SoundFiles.h"
#include "tests/tool/ToolRun.h"
#include "tools/kelvane-meter/Report.h"

namespace kelvane::tool_test {
namespace {

namespace fs = std::filesystem;

// Asks stb for four channels whatever the file holds, so rgba has width * height * 4 bytes. When
// the file cannot be decoded rgba stays empty, and callers notice through their check of the
// width.
Picture LoadPicture(const std::string& path) {
  Picture p;
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 4);
  if (!data) return p;
  p.rgba.assign(data, data + static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4);
  stbi_image_free(data);
  return p;
}

// A file that cannot be opened gives an empty list, which the caller's line count then rejects.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// directory_iterator throws when the folder does not exist, so where that is possible the caller
// tests fs::exists first.
int FileCount(const fs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

class ToolRun : public SoundFolderTest {};

// The three files everyone checks a meter with, and what the table must say.
TEST_F(ToolRun, KnownSignalsGiveTheirKnownReadings) {
  struct Case {
    const char* name;
    int channels;
    SampleFunction signal;
    // Pairs are left, then right. A full-scale sine is expected at 0 dB for RMS as well as for
    // peak, so RMS is referred to a sine and not to the plain root mean square, which would give
    // -3.01 dB.
    double peak[2], rms[2], balance, correlation;
  };
  const Case cases[] = {
      {"sine.wav", 2, Sine(1.0, 1000.0, kRate), {0.0, 0.0}, {0.0, 0.0}, 0.0, 1.0},
      {"left.wav", 2, LeftOnly(Sine(1.0, 1000.0, kRate)), {0.0, -100.0}, {0.0, -100.0}, -1.0, 0.0},
      {"mono.wav", 1, Sine(0.5, 1000.0, kRate), {-6.0, -6.0}, {-6.0, -6.0}, 0.0, 1.0},
      {"silent.wav", 2, Silence(), {-100.0, -100.0}, {-100.0, -100.0}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTool({Make(c.name, c.channels, 4.0, c.signal), "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* label : {"Max peak (dB)", "Held peak (dB)"}) {
      const auto v = r.Row(label);
      ASSERT_EQ(v.size(), 2u) << label << "\n" << r.out;
      // An amplitude of 0.5 is 20 * log10(0.5) = -6.02 dB, printed as -6.0. The tolerance of 0.05
      // is half a step of the printed decimal.
      EXPECT_NEAR(v[0], c.peak[0], 0.05) << label;
      EXPECT_NEAR(v[1], c.peak[1], 0.05) << label;
    }
    for (const char* label : {"RMS (dB)", "RMS hold (dB)"}) {
      const auto v = r.Row(label);
      ASSERT_EQ(v.size(), 2u) << label;
      EXPECT_NEAR(v[0], c.rms[0], 0.05) << label;
      EXPECT_NEAR(v[1], c.rms[1], 0.05) << label;
    }
    const auto dynamic = r.Row("Dynamic (dB)");
    ASSERT_EQ(dynamic.size(), 2u);
    EXPECT_NEAR(dynamic[0], 0.0, 0.05);
    // Exact comparison works because the number parsed from the table's few decimals is the same
    // double as the literal.
    EXPECT_EQ(r.Row("Balance"), std::vector<double>{c.balance});
    EXPECT_EQ(r.Row("Correlation"), std::vector<double>{c.correlation});
  }
  // Silence that was measured reads -100 throughout, never the -90 of "nothing measured yet".
  const RunResult silent = RunTool({folder / "silent.wav", "-o", out});
  for (const char* label : {"Max peak (dB)", "Held peak (dB)", "RMS (dB)", "RMS hold (dB)"})
    EXPECT_EQ(silent.Texts(label), (std::vector<std::string>{"-100.0", "-100.0"})) << label;
}

TEST_F(ToolRun, BlockSizeAndSamplePrecisionDoNotChangeTheReadings) {
  // The channels differ in level and content, so swapping or mixing them in one of the variants
  // would change the readings.
  const std::string file = Make("mix.wav", 2, 1.0, [](long i, int c) {
    return (c ? 0.3 : 0.7) * std::sin(0.05 * static_cast<double>(i)) +
           (c ? 0.1 : 0.0) * std::sin(0.31 * static_cast<double>(i));
  });
  const RunResult reference = RunTool({file, "-o", out});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::vector<std::vector<std::string>> variants = {{"--block", "1"},
                                                          {"--block", "4096"},
                                                          {"--block", "65536"},
                                                          {"--precision", "64"},
                                                          {"--block", "37", "--precision", "64"}};
  for (const auto& variant : variants) {
    // The input and output paths stay the same for each variant because the printed text contains
    // the picture's path and is compared as a whole.
    std::vector<std::string> args = {file, "-o", out};
    args.insert(args.end(), variant.begin(), variant.end());
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Being identical to the last character covers the table and the messages, but only to the
    // precision printed.
    EXPECT_EQ(r.out, reference.out) << variant[0] << " " << variant[1];
  }
}

TEST_F(ToolRun, CsvHasARowPerTenthOfASecondWithAllReadings) {
  // The length of 2.35 s is deliberately not a whole number of tenths: 23 rows fit, and the
  // remaining 0.05 s must not produce another.
  const std::string file = Make("ramp.wav", 2, 2.35, Sine(0.25, 440.0, kRate));
  const std::string csv = folder / "readings.csv";
  const RunResult r = RunTool({file, "-o", out, "--csv", csv, "--block", "1000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Lines(csv);
  ASSERT_EQ(lines.size(), 1u + 23u);  // header, then 0.1 .. 2.3 s
  EXPECT_EQ(lines[0] + "\n", meter_tool::CsvHeader());
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> cells;
    std::stringstream stream(lines[i]);
    for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 15u) << lines[i];
    char expected[16];
    // Formatting to one decimal hides binary rounding, since 0.1 * 3 is slightly more than 0.3.
    std::snprintf(expected, sizeof(expected), "%.1f", 0.1 * static_cast<double>(i));
    EXPECT_EQ(cells[0], expected);
  }
  // A -12 dBFS sine: the peak columns settle at -12, correlation at +1.
  std::stringstream last(lines.back());
  std::vector<double> v;
  for (std::string cell; std::getline(last, cell, ',');) v.push_back(std::stod(cell));
  // Cell 0 is the time and cells 1 and 2 are the current peaks, so the left maximum is cell 3. The
  // level is 20 * log10(0.25) = -12.04 dB.
  EXPECT_NEAR(v[3], -12.04, 0.01);  // max peak left
  EXPECT_NEAR(v[14], 1.0, 1e-3);    // correlation
  EXPECT_NE(r.out.find("csv: " + csv), std::string::npos);
}

TEST_F(ToolRun, PicturesAtTheEndAndAtEachRequestedTimeAtEveryScale) {
  const std::string file = Make("tone.wav", 2, 1.0, Sine(0.5, 1000.0, kRate));
  for (int scale = 1; scale <= 3; ++scale) {
    SCOPED_TRACE(scale);
    // A folder for each scale keeps the file count below from including pictures of an earlier
    // pass.
    const std::string dir = folder / ("scale" + std::to_string(scale));
    // Every picture at scale 1; at the larger scales the end picture is enough.
    std::vector<std::string> args = {file, "-o", dir, "--scale", std::to_string(scale)};
    std::vector<std::string> names = {"tone-meter.png"};
    if (scale == 1) {
      // The times are given out of order and include 0, so the tool must accept both and name each
      // file after its own time.
      args.insert(args.end(), {"--at", "0.25", "--at", "0"});
      names.insert(names.end(), {"tone-meter-at-0.25s.png", "tone-meter-at-0s.png"});
    }
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : names) {
      const std::string path = (fs::path(dir) / name).string();
      EXPECT_NE(r.out.find(path), std::string::npos) << r.out;
      int w = 0, h = 0, n = 0;
      // stbi_info reads the dimensions from the header without decoding the pixels.
      ASSERT_TRUE(stbi_info(path.c_str(), &w, &h, &n)) << path;
      EXPECT_EQ(w, 260 * scale);
      EXPECT_EQ(h, 820 * scale);
    }
    EXPECT_EQ(FileCount(dir), static_cast<int>(names.size()));  // no temporary files left over
  }
}

// What the picture's readouts show is what the table printed.
TEST_F(ToolRun, PictureReadoutsShowTheNumbersOfTheTable) {
  // Both channels differ in level, frequency and offset, so a readout taken from the wrong channel
  // or quantity shows. The crests are about 0.8 on the left (-1.9 dB) and 0.2 + 0.05 = 0.25 on the
  // right (-12.0 dB).
  const std::string file = Make("uneven.wav", 2, 1.5, [](long i, int c) {
    const double t = static_cast<double>(i) / kRate;
    return c == 0 ? 0.8 * std::sin(2 * 3.14159265 * 300 * t) : 0.2 * std::sin(2 * 3.14159265 * 2000 * t) + 0.05;
  });
  const RunResult r = RunTool({file, "-o", out, "--scale", "3", "--at", "0.7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The final picture against the final table, the --at picture against its own table.
  for (const auto& [name, heading] : {std::pair<std::string, std::string>{"uneven-meter.png", ""},
                                      {"uneven-meter-at-0.7s.png", "Readings at 0.7 s:"}}) {
    SCOPED_TRACE(name);
    const Picture picture = LoadPicture((fs::path(out) / name).string());
    ASSERT_EQ(picture.width, 780);
    const ReadoutReader reader(picture);
    // An empty heading selects the final table, the same one that Texts uses when no heading is
    // passed.
    const auto peak = r.Texts("Max peak (dB)", heading), rms = r.Texts("RMS (dB)", heading),
               dynamic = r.Texts("Dynamic (dB)", heading);
    ASSERT_EQ(peak.size(), 2u) << r.out;
    ASSERT_EQ(rms.size(), 2u);
    ASSERT_EQ(dynamic.size(), 2u);
    // The boxes do not run in pairs throughout: after the two peaks come left RMS, left dynamic,
    // right dynamic and right RMS. Strings are compared, so the rounding must agree too.
    EXPECT_EQ(reader.Read(kReadoutBoxes[0]), peak[0]);
    EXPECT_EQ(reader.Read(kReadoutBoxes[1]), peak[1]);
    EXPECT_EQ(reader.Read(kReadoutBoxes[2]), rms[0]);
    EXPECT_EQ(reader.Read(kReadoutBoxes[3]), dynamic[0]);
    EXPECT_EQ(reader.Read(kReadoutBoxes[4]), dynamic[1]);
    EXPECT_EQ(reader.Read(kReadoutBoxes[5]), rms[1]);
  }
  EXPECT_NE(r.Texts("RMS (dB)", "Readings at 0.7 s:"), r.Texts("RMS (dB)"));  // still rising at 0.7 s
}

TEST_F(ToolRun, BadInputGetsOneLineANonZeroExitAndWritesNothing) {
  { std::ofstream(folder / "empty.wav"); }
  { std::ofstream(folder / "text.wav") << "RIFF but not really\n"; }
  // This file is a proper WAV with zero frames, unlike empty.wav, which has no bytes at all.
  ASSERT_TRUE(WriteSoundFile(folder / "noframes.wav", kWav, 2, kRate, 0, Silence()));
  fs::create_directories(folder / "dir.wav");
  // It lasts 0.5 s, so the request for a picture at 0.6 s lies past its end.
  const std::string good = Make("good.wav", 2, 0.5, Sine(0.5, 1000.0, kRate));
  const std::vector<std::vector<std::string>> cases = {
      {folder / "missing.wav"}, {folder / "dir.wav"},  {folder / "empty.wav"}, {folder / "noframes.wav"},
      {folder / "text.wav"},    {good, "--at", "0.6"}, {good, "--scale", "5"}, {good, "--jobs", "0"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> full = args;
    // The CSV is directed into the output folder, so the file count below would catch it as well
    // as a picture.
    full.insert(full.end(), {"-o", out, "--csv", folder / "out/r.csv"});
    const RunResult r = RunTool(full);
    EXPECT_EQ(r.exitCode, 2) << args[0];
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // The first newline must be the last character, which means exactly one complete line; text
    // without a newline fails too.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    EXPECT_EQ(r.err.rfind("kelvane-meter: ", 0), 0u) << r.err;
    // The tool may create the output folder before it fails, but must leave it empty.
    EXPECT_FALSE(fs::exists(out) && FileCount(out) > 0) << args[0];
  }
}

// Without an input file there is no name to derive the picture's from, so it is called
// kelvane-demo-meter.png.
TEST_F(ToolRun, DemonstrationProgrammeNeedsNoFile) {
  const RunResult r = RunTool({"-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Demonstration programme:"), std::string::npos);
  EXPECT_NE(r.out.find("built-in demonstration programme"), std::string::npos);
  EXPECT_EQ(r.Row("Max peak (dB)"), (std::vector<double>{-3.0, -3.0}));  // the loudest passage is the -3 dB sine
  EXPECT_TRUE(fs::exists(fs::path(out) / "kelvane-demo-meter.png"));
  EXPECT_NE(r.out.find("picture: " + (fs::path(out) / "kelvane-demo-meter.png").string()), std::string::npos);
}

}  // namespace
}  // namespace kelvane::tool_test
