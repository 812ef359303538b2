// Loudness and true peak beside the meter's figures, against signals of the EBU's loudness
// test sets made in code, and the hand-over checks with their exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/tool/SoundFiles.h"
#include "tests/tool/ToolRun.h"
#include "tools/kelvane-meter/FileMeter.h"

namespace kelvane::tool_test {
namespace {

double Amplitude(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// A 1 kHz stereo sine whose level steps through (dBFS, seconds) sections.
SampleFunction Steps(std::vector<std::pair<double, double>> sections) {
  return [sections](long frame, int) {
    double t = static_cast<double>(frame) / kRate, start = 0.0;
    for (const auto& [dbfs, seconds] : sections) {
      if (t < start + seconds) return Amplitude(dbfs) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
      start += seconds;
    }
    return 0.0;
  };
}

double Length(const std::vector<std::pair<double, double>>& sections) {
  double total = 0.0;
  for (const auto& s : sections) total += s.second;
  return total;
}

class ToolLoudness : public SoundFolderTest {};

TEST_F(ToolLoudness, EbuTestSignalsReadTheirLoudnessAndRange) {
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // not checked
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> sections;
    double integrated, range, maxShortTerm;
  };
  // Integrated and short-term within 0.1 LU, range within 1 LU, as the test sets ask.
  const Case cases[] = {
      {"sine-23.wav", {{-23.0, 20.0}}, -23.0, 0.0, -23.0},
      {"sine-33.wav", {{-33.0, 20.0}}, -33.0, 0.0, -33.0},
      {"gated-36.wav", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0, kNone, -23.0},
      {"gated-72.wav",
       {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}},
       -23.0,
       kNone,
       -23.0},
      {"range-10.wav", {{-20.0, 20.0}, {-30.0, 20.0}}, kNone, 10.0, -20.0},
      {"range-5.wav", {{-20.0, 20.0}, {-15.0, 20.0}}, kNone, 5.0, -15.0},
      {"range-20.wav", {{-40.0, 20.0}, {-20.0, 20.0}}, kNone, 20.0, -20.0},
      {"range-15.wav", {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, kNone, 15.0, -20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = folder / "loudness.json";
    const RunResult r =
        RunTool({Make(c.name, 2, Length(c.sections), Steps(c.sections)), "-o", out, "--block", "4096", "--json", json});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_NE(r.out.find("Loudness (EBU R128, libebur128"), std::string::npos) << r.out;
    ASSERT_EQ(r.Row("Integrated").size(), 1u) << r.out;
    // The JSON's four decimals, not the table's one, against the tolerances.
    const nlohmann::json loudness = nlohmann::json::parse(ReadText(json))["files"][0]["loudness"];
    if (!std::isnan(c.integrated)) {
      EXPECT_NEAR(loudness["integrated_lufs"].get<double>(), c.integrated, 0.1);
    }
    if (!std::isnan(c.range)) {
      EXPECT_NEAR(loudness["range_lu"].get<double>(), c.range, 1.0);
    }
    EXPECT_NEAR(loudness["max_short_term_lufs"].get<double>(), c.maxShortTerm, 0.1);
    EXPECT_NEAR(loudness["max_momentary_lufs"].get<double>(), c.maxShortTerm, 0.1);
  }
}

TEST_F(ToolLoudness, TruePeakFindsThePeakBetweenSamples) {
  // A quarter-rate sine 45 degrees off the sample grid: every sample lies 3 dB below its
  // crest, which only the oversampled true peak sees. Left at -6 dB, right at -12 dB.
  const std::string file = Make("between.wav", 2, 2.0, [](long i, int c) {
    return (c ? 0.25 : 0.5) * std::sin(std::numbers::pi / 2.0 * static_cast<double>(i) + std::numbers::pi / 4.0);
  });
  const RunResult r = RunTool({file, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto truePeak = r.Row("True peak (dBTP)"), samplePeak = r.Row("Max peak (dB)");
  ASSERT_EQ(truePeak.size(), 2u) << r.out;
  ASSERT_EQ(samplePeak.size(), 2u);
  EXPECT_NEAR(truePeak[0], -6.0, 0.2);
  EXPECT_NEAR(truePeak[1], -12.0, 0.2);
  EXPECT_NEAR(samplePeak[0], -9.0, 0.1);  // the plug-in's own peak stays on the samples
  EXPECT_NEAR(samplePeak[1], -15.1, 0.1);
}

TEST_F(ToolLoudness, ChecksMarkTheFileAndSetExitStatusThree) {
  const std::string tone = Make("tone.wav", 2, 5.0, Steps({{-23.0, 5.0}}));
  // The same in both channels, loud and then 40 dB quieter: correlated throughout.
  const std::string quieter = Make("quieter.wav", 2, 6.0, Steps({{-6.0, 3.0}, {-46.0, 3.0}}));
  const std::string inverted = Make(
      "inverted.wav", 2, 5.0, [](long i, int c) { return (c ? -0.3 : 0.3) * std::sin(0.1 * static_cast<double>(i)); });
  struct Case {
    std::string file;
    std::vector<std::string> checks;
    int exitCode;
    const char* line;  // the check's line in the report
  };
  const Case cases[] = {
      {tone, {"--target-lufs", "-23"}, 0, "target -23.0 LUFS +/- 1.0 LU: pass"},
      {tone, {"--target-lufs", "-14"}, 3, "Integrated loudness -23.0 LUFS, target -14.0 LUFS +/- 1.0 LU: FAIL"},
      {tone, {"--target-lufs", "-22", "--tolerance", "1.5"}, 0, "+/- 1.5 LU: pass"},
      {tone, {"--target-lufs", "-23.5", "--tolerance", "0.2"}, 3, "+/- 0.2 LU: FAIL"},
      {tone, {"--max-true-peak", "-1"}, 0, "True peak -23.0 dBTP, at most -1.0 dBTP: pass"},
      {tone, {"--max-true-peak", "-24"}, 3, "at most -24.0 dBTP: FAIL"},
      {tone, {"--min-correlation", "0.5"}, 0, "Lowest correlation +1.00, at least +0.50: pass"},
      {quieter, {"--min-correlation", "0.5"}, 0, "Lowest correlation +1.00, at least +0.50: pass"},
      {inverted, {"--min-correlation", "0"}, 3, "Lowest correlation -1.00, at least +0.00: FAIL"},
      {inverted, {"--max-true-peak", "-1", "--min-correlation", "-1"}, 0, "Checks: pass"},
      {inverted, {"--max-true-peak", "-20", "--min-correlation", "-1"}, 3, "Checks: FAIL"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.file, "-o", out};
    args.insert(args.end(), c.checks.begin(), c.checks.end());
    SCOPED_TRACE(c.checks[0] + " " + c.checks[1]);
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Max peak (dB)"), std::string::npos);  // a failed check still reports everything
  }
  // Without checks there is no verdict at all.
  EXPECT_EQ(RunTool({tone, "-o", out}).out.find("Checks"), std::string::npos);
}

// The pipeline runs loudness and true peak on one thread behind the decoding, or shares the true
// peak among threads, each chunk with the audio before it, and takes more threads as a batch
// frees them: the figures are exactly those of one thread, to the last bit, whatever the block size.
TEST_F(ToolLoudness, ThreadedMeasurementGivesExactlyTheFiguresOfOneThread) {
  // Inter-sample peaks that wander, a level step and three channels.
  const std::string file = folder / "wander.wav";
  ASSERT_TRUE(WriteSoundFile(file, kWav, 3, kRate, 7 * kRate, [](long i, int c) {
    const double t = static_cast<double>(i) / kRate;
    const double level = t < 4.0 ? 0.5 : 0.1;
    return level * std::sin(2.0 * std::numbers::pi * (11990.0 + 7.0 * c) * t + 0.3 * c);
  }));
  auto measure = [&](int threads, int block, int free = 0) {
    meter_tool::ThreadBudget budget(free, meter_tool::kMostThreadsPerFile);
    meter_tool::Options options;
    options.blockSize = block;
    meter_tool::FileJob job;
    job.input = job.source = file;
    job.plotPath = "unused.png";  // the timeline, with its true peak every 100 ms
    job.threads = threads;
    job.budget = &budget;
    meter_tool::OpenResult opened = meter_tool::OpenAudioFile(file);
    EXPECT_TRUE(opened.input);
    return meter_tool::MeasureFile(*opened.input, options, job);
  };
  const meter_tool::FileReport one = measure(1, 512);
  ASSERT_TRUE(one.measured) << one.error;
  // Threads at the start, frames per block, and threads the batch has free for it to take.
  const struct {
    int threads, block, free;
  } cases[] = {{2, 512, 0}, {3, 4096, 0}, {4, 512, 0}, {6, 37, 0}, {1, 512, 3}, {2, 37, 5}, {3, 512, 1}};
  for (const auto& [threads, block, free] : cases) {
    SCOPED_TRACE(::testing::Message() << threads << " threads, " << free << " free");
    const meter_tool::FileReport many = measure(threads, block, free);
    ASSERT_TRUE(many.measured) << many.error;
    EXPECT_EQ(many.loudness.truePeakDb, one.loudness.truePeakDb);
    EXPECT_EQ(many.loudness.integratedLufs, one.loudness.integratedLufs);
    EXPECT_EQ(many.loudness.rangeLu, one.loudness.rangeLu);
    EXPECT_EQ(many.loudness.maxMomentaryLufs, one.loudness.maxMomentaryLufs);
    EXPECT_EQ(many.loudness.truePeakAtMarks, one.loudness.truePeakAtMarks);
    EXPECT_EQ(many.loudness.shortTermAtMarks, one.loudness.shortTermAtMarks);
  }
}

}  // namespace
}  // namespace kelvane::tool_test
