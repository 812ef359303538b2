/*
 * Passes argument lists to the command-line parser and checks the options or the error it returns.
 * One helper builds the argument array, so each test lists only what a user would type after the
 * program name. The tests cover the defaults, the accepted spellings and the rejected values;
 * wherever options are expected to hold, the error is first required to be empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/kelvane-meter/Options.h"

namespace kelvane::meter_tool {
namespace {

// The program name goes in before any pointer is taken, because inserting may move the strings.
// The pointers refer to args, which ends with this call, so a result that kept one would dangle.
ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvane-meter");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ToolOptions, DefaultsMeterTheDemonstrationProgramme) {
  const ParseResult r = Parse({});
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.options.inputs.empty());
  // Zero lies outside the 1 to 1024 that --jobs accepts, so it can only mean that no number was
  // given.
  EXPECT_EQ(r.options.jobs, 0);
  EXPECT_EQ(r.options.jsonPath, "");
  // An unset limit is NaN, which compares unequal even to itself, hence isnan instead of an
  // equality check.
  EXPECT_TRUE(std::isnan(r.options.targetLufs));
  EXPECT_TRUE(std::isnan(r.options.maxTruePeak));
  EXPECT_TRUE(std::isnan(r.options.minCorrelation));
  EXPECT_EQ(r.options.outputDir, "");  // no pictures beside the inputs
  EXPECT_EQ(r.options.scale, 1);
  EXPECT_EQ(r.options.blockSize, 512);
  EXPECT_TRUE(r.options.floatScale);
  EXPECT_FALSE(r.options.doublePrecision);
  EXPECT_TRUE(r.options.atSeconds.empty());
  EXPECT_EQ(r.options.csvPath, "");
}

TEST(ToolOptions, EveryOptionInBothSpellings) {
  const ParseResult r = Parse({"song.flac", "-o", "out", "--at", "12.5", "--at=3", "--scale", "3", "--block=64",
                               "--float", "off", "--precision=64", "--csv", "r.csv"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.inputs, std::vector<std::string>{"song.flac"});
  EXPECT_EQ(r.options.outputDir, "out");
  EXPECT_EQ(r.options.atSeconds, (std::vector<double>{3.0, 12.5}));  // sorted
  EXPECT_EQ(r.options.scale, 3);
  EXPECT_EQ(r.options.blockSize, 64);
  EXPECT_FALSE(r.options.floatScale);
  EXPECT_TRUE(r.options.doublePrecision);
  EXPECT_EQ(r.options.csvPath, "r.csv");
  // After a bare "--" an argument is an input even if it starts with a dash.
  EXPECT_EQ(Parse({"--output=x", "--", "-odd name.wav"}).options.inputs, std::vector<std::string>{"-odd name.wav"});
  // A repeated time is kept once.
  EXPECT_EQ(Parse({"--at", "2", "--at", "2"}).options.atSeconds.size(), 1u);
}

TEST(ToolOptions, ManyInputsJobsOutputsAndChecks) {
  const ParseResult r = Parse({"b.wav", "-j", "3", "album", "--json", "r.json", "a.flac", "--target-lufs=-14",
                               "--tolerance", "0.5", "--max-true-peak", "-1", "--min-correlation=0.2"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"b.wav", "album", "a.flac"}));  // the order given
  EXPECT_EQ(r.options.jobs, 3);
  EXPECT_EQ(r.options.jsonPath, "r.json");
  EXPECT_EQ(r.options.targetLufs, -14.0);
  EXPECT_EQ(r.options.tolerance, 0.5);
  EXPECT_EQ(r.options.maxTruePeak, -1.0);
  // 0.2 has no exact binary form; equality holds because the text and the literal must round to
  // the same double.
  EXPECT_EQ(r.options.minCorrelation, 0.2);
  EXPECT_EQ(Parse({"-j8"}).options.jobs, 8);
  EXPECT_EQ(Parse({"--jobs=2"}).options.jobs, 2);
}

TEST(ToolOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Numbers are tried just past their limits, such as 0 and 65537 for --block, and with trailing
  // text, as in 12x. An empty value after "=" gets a different message from a value that is absent
  // altogether.
  const Case cases[] = {
      {{"-j", "0"}, "--jobs must be a whole number from 1 to 1024"},
      {{"-jx"}, "--jobs must be"},
      {{"--target-lufs", "loud"}, "--target-lufs needs a number"},
      {{"--tolerance", "-1"}, "--tolerance must not be negative"},
      {{"--max-true-peak", "inf"}, "--max-true-peak needs a number"},
      {{"--min-correlation", "1.5"}, "--min-correlation must lie from -1 to 1"},
      {{"--json="}, "--json needs a file name"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--scale", "4"}, "--scale must be 1, 2 or 3"},
      {{"--scale", "1.5"}, "--scale must be 1, 2 or 3"},
      {{"--block", "0"}, "--block must be a whole number from 1 to 65536"},
      {{"--block", "65537"}, "--block must be"},
      {{"--block", "12x"}, "--block must be"},
      {{"--float", "yes"}, "--float must be on or off"},
      {{"--precision", "16"}, "--precision must be 32 or 64"},
      {{"--at", "-1"}, "--at needs a time in seconds"},
      {{"--at", "nan"}, "--at needs a time in seconds"},
      {{"--at", "inf"}, "--at needs a time in seconds"},
      {{"--at"}, "option '--at' needs a value"},
      {{"-o"}, "option '-o' needs a value"},
      {{"--csv="}, "--csv needs a file name"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.args);
    // The expected text may stand anywhere in the error, so a case can give just its telling part.
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.args[0] << ": got '" << r.error << "'";
  }
}

}  // namespace
}  // namespace kelvane::meter_tool
