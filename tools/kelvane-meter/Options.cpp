/*
 * Turns the command line into an Options value or one line of error text. ParseOptions declares
 * the options on a CLI11 app: values usable as they stand are bound straight to Options, the rest
 * to text in RawValues. While CLI11 parses, a validator on each checked value tests the text and
 * keeps the first complaint in one string shared by all of them. Parse then chooses the error to
 * report, and only when there is none does Translate convert the raw texts and test what depends
 * on two options at once. Translate can ignore conversion results because the validators have
 * already accepted the same texts.
 */
#include "tools/kelvane-meter/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <CLI/CLI.hpp>

namespace kelvane::meter_tool {

namespace {

// Upper end of --block. The usage text spells the same 65536 out by hand, so the two change
// together.
constexpr int kMaxBlockSize = 65536;

// The whole text must be one decimal number that fits an int: "12" passes, "12x" stops at the x
// and fails. `out` is written only on success, so a caller's default survives a bad text.
bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The explicit bounds matter where long has 64 bits: 3000000000 then fits a long without an
  // errno, but not an int.
  if (errno != 0 || *end != '\0' || value < -2147483647L || value > 2147483647L) return false;
  out = static_cast<int>(value);
  return true;
}

// Works like ParseInt, for finite numbers. strtod also reads "nan" and "inf"; isfinite keeps them
// out, which matters because NaN in Options means that a check was not asked for.
bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// A number of seconds: a number, 0 or more.
bool ParseSeconds(const std::string& text, double& out) {
  double value = 0.0;
  if (!ParseNumber(text, value) || value < 0.0) return false;
  out = value;
  return true;
}

}  // namespace

// One static string, so the caller frees nothing. The defaults quoted in it repeat the
// initialisers in Options.h and the ranges repeat the validators below; nothing ties them
// together, so a change to either has to be made here too.
const char* UsageText() {
  return "usage: kelvane-meter [FILE|FOLDER]... [-o DIR] [--no-pictures] [--at SECONDS]... [--scale 1|2|3]\n"
         "                     [--block N] [--float on|off] [--precision 32|64] [--csv FILE] [-j N]\n"
         "                     [--json FILE] [-q] [--plot] [--target-lufs L [--tolerance T]]\n"
         "                     [--max-true-peak D] [--min-correlation C]\n"
         "                     [--no-silent-channels | --allow-silent-channels]\n"
         "\n"
         "Meters FILE (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 or another format libsndfile\n"
         "reads; any number of channels) through the Quorell by Kelvane plug-in (its first two\n"
         "channels), prints the final readings and the whole file's figures of every channel\n"
         "(sample peak, RMS, DC offset, clipped and non-finite samples). Pictures of the plug-in's\n"
         "editor go to DIR, and only there: without -o nothing is written but what --csv and\n"
         "--json ask for.\n"
         "Without FILE it meters a built-in demonstration programme of about 20 seconds.\n"
         "Several files, or a folder (searched recursively for sound files; other files are\n"
         "skipped and named in the JSON), are metered in parallel and summed up in one table.\n"
         "A file that holds less audio than its header declares is bad input (truncated).\n"
         "Loudness (EBU R128: integrated, range from short-term values every 100 ms, maximum\n"
         "short-term and momentary) over every channel with its BS.1770 weight, and true peak per\n"
         "channel, come from libebur128. The layout is the file's channel map, else the standard\n"
         "order (L R C LFE Ls Rs), said in a warning. A figure that does not exist says why:\n"
         "\"too short for integrated loudness\", \"no signal\".\n"
         "\n"
         "  -o, --output DIR    folder for the pictures, plots and per-file CSVs (default: none);\n"
         "                      a folder's files keep their path under it\n"
         "  --no-pictures       no pictures of the editor, even with -o\n"
         "  --at SECONDS        also a picture (and readings) at this time of the audio (repeatable)\n"
         "  --scale 1|2|3       picture scale (default 1: 260 x 820 pixels)\n"
         "  --block N           frames per process call, 1 to 65536 (default 512)\n"
         "  --float on|off      the editor's Float box (default on)\n"
         "  --precision 32|64   sample buffers handed to the plug-in (default 32-bit)\n"
         "  --csv FILE          one file: all fourteen readings every 100 ms of audio to FILE;\n"
         "                      many files: one row of figures per file to FILE, and with -o\n"
         "                      each file's readings to DIR/<name>-readings.csv; - for standard\n"
         "                      output (instead of the report)\n"
         "  -j, --jobs N        files metered at once (default: one per core)\n"
         "  --json FILE         every figure of every file, the options and versions, as JSON;\n"
         "                      - for standard output (instead of the report)\n"
         "  -q, --quiet         no report: only errors and failed checks\n"
         "  --plot              also write a timeline of each file to DIR/<name>-plot.png (needs -o)\n"
         "  --target-lufs L     check: integrated loudness within the tolerance of L LUFS\n"
         "  --tolerance T       the target's tolerance in LU (default 1)\n"
         "  --max-true-peak D   check: true peak of every channel at most D dBTP\n"
         "  --min-correlation C check: correlation (measured over 0.25 s) never below C\n"
         "                      while there is signal\n"
         "  --no-silent-channels  check: every channel carries signal (a sample above -80 dBFS);\n"
         "                      on whenever another check is given\n"
         "  --allow-silent-channels  leave that check out\n"
         "  -h, --help          show this text\n"
         "  --version           show the plug-in version\n"
         "\n"
         "A file with NaN or infinite samples fails (non-finite), with or without other checks.\n"
         "A check on a figure that does not exist is \"not measured\" and\n"
         "fails. A check line prints its figure with the digits its verdict rests on.\n"
         "\n"
         "Exit status: 0 done (and every check passed); 1 the plug-in or an output failed (the\n"
         "figures are still printed); 2 bad command line or input; 3 a file failed a check. With\n"
         "many files the status is that of the worst file, in the order 1, 2, 3: the batch\n"
         "always goes on.\n";
}

namespace {

// The values that the command line gives as text and Options holds translated.
struct RawValues {
  // These flags do not map one to one: noPictures is the inverse of Options::pictures, and the two
  // silent-channel flags fold into one three-way value.
  bool noPictures = false, noSilentChannels = false, allowSilentChannels = false;
  std::vector<std::string> at;
  // An empty string, here and in the next line, means that the option was not given and the
  // default in Options stays. The tests refuse an empty value, so the two cases cannot be
  // confused.
  std::string scale, block, floatScale, precision, jobs;
  std::string target, tolerance, truePeak, correlation;
};

using Test = std::function<std::string(const std::string&)>;

// Checks a value; the first value that does not do is kept in `problem`, in our words.
class Checks {
 public:
  // Keeps a reference only: the string has to outlive the parsing, since the validators write to
  // it from inside CLI11.
  explicit Checks(std::string& problem) : problem_(problem) {}

  // A Test returns an empty string for a good value and the complaint for a bad one, which is also
  // CLI11's convention; a complaint makes CLI11 throw out of parse.
  CLI::Validator operator()(Test test) const {
    // A local reference lets the lambda capture the string itself and not `this`, so a validator
    // does not depend on the Checks object that made it.
    std::string& problem = problem_;
    return CLI::Validator(
        [&problem, test](std::string& value) {
          std::string why = test(value);
          if (!why.empty() && problem.empty()) problem = why;
          return why;
        },
        "");
  }

 private:
  std::string& problem_;
};

// Builds a test that parses first and calls `range` only with a number that parsed. Without a
// range, any finite number will do.
Test Number(const std::string& name, std::function<std::string(double)> range = nullptr) {
  return [name, range](const std::string& v) {
    double x = 0.0;
    if (!ParseNumber(v, x)) return name + " needs a number (got '" + v + "')";
    return range ? range(x) : std::string();
  };
}

// Needed for the paths bound straight to Options, where an empty string means "not asked for":
// without it "--csv=" would be accepted and then do nothing.
Test NonEmpty(const std::string& what) {
  return [what](const std::string& v) { return v.empty() ? what : std::string(); };
}

// The comparison is exact, so "On" is refused for --float. List and message are captured by value
// because the test is run long after this call has returned.
Test OneOf(std::vector<std::string> allowed, std::string message) {
  return [allowed, message](const std::string& v) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? std::string()
                                                                         : message + " (got '" + v + "')";
  };
}

// Both ends are allowed: with 1 to 65536, the texts "1" and "65536" pass while "0" and "65537" do
// not. The range is looked at only after the text has parsed.
Test WholeNumber(const std::string& name, int low, int high) {
  return [name, low, high](const std::string& v) {
    int n = 0;
    return ParseInt(v, n) && n >= low && n <= high ? std::string()
                                                   : name + " must be a whole number from " + std::to_string(low) +
                                                         " to " + std::to_string(high) + " (got '" + v + "')";
  };
}

// The app stores references to these fields and fills them during parse, so `o` and `raw` must
// stay in place until then. The same holds for the three functions below.
void DeclareFlags(CLI::App& app, Options& o, RawValues& raw) {
  app.add_flag("-h,--help", o.showHelp);
  app.add_flag("--version", o.showVersion);
  app.add_flag("-q,--quiet", o.quiet);
  app.add_flag("--plot", o.plot);
  app.add_flag("--no-pictures", raw.noPictures);
  app.add_flag("--no-silent-channels", raw.noSilentChannels);
  app.add_flag("--allow-silent-channels", raw.allowSilentChannels);
}

// The folder and the two file names are final as text and go directly to Options; the other three
// wait in `raw` for Translate.
void DeclareOutputs(CLI::App& app, Options& o, RawValues& raw, const Checks& check) {
  app.add_option("-o,--output", o.outputDir)->check(check(NonEmpty("option '--output' needs a folder")));
  // The parsed number is thrown away here; Translate converts the text again once the whole line
  // has been accepted.
  app.add_option("--at", raw.at)->check(check([](const std::string& v) {
    double x = 0.0;
    return ParseSeconds(v, x) ? std::string() : "--at needs a time in seconds, 0 or more (got '" + v + "')";
  }));
  app.add_option("--scale", raw.scale)->check(check(OneOf({"1", "2", "3"}, "--scale must be 1, 2 or 3")));
  app.add_option("--float", raw.floatScale)->check(check(OneOf({"on", "off"}, "--float must be on or off")));
  app.add_option("--csv", o.csvPath)->check(check(NonEmpty("--csv needs a file name")));
  app.add_option("--json", o.jsonPath)->check(check(NonEmpty("--json needs a file name")));
}

void DeclareMetering(CLI::App& app, RawValues& raw, const Checks& check) {
  app.add_option("--block", raw.block)->check(check(WholeNumber("--block", 1, kMaxBlockSize)));
  app.add_option("--precision", raw.precision)->check(check(OneOf({"32", "64"}, "--precision must be 32 or 64")));
  // 0 is refused although Options::jobs uses it for one job per core; that setting is reached by
  // leaving the option out.
  app.add_option("-j,--jobs", raw.jobs)->check(check(WholeNumber("--jobs", 1, 1024)));
}

// Only the form and range of the limits are tested here. A limit that is not given stays NaN in
// Options, while the tolerance keeps its default of 1.
void DeclareChecks(CLI::App& app, RawValues& raw, const Checks& check) {
  app.add_option("--target-lufs", raw.target)->check(check(Number("--target-lufs")));
  app.add_option("--tolerance", raw.tolerance)->check(check(Number("--tolerance", [](double x) {
    return x < 0.0 ? std::string("--tolerance must not be negative") : std::string();
  })));
  app.add_option("--max-true-peak", raw.truePeak)->check(check(Number("--max-true-peak")));
  // Both ends, -1 and 1, are accepted; the plot relies on this range when it draws the limit
  // without clipping it.
  app.add_option("--min-correlation", raw.correlation)->check(check(Number("--min-correlation", [](double x) {
    return x < -1.0 || x > 1.0 ? std::string("--min-correlation must lie from -1 to 1") : std::string();
  })));
}

// CLI11 takes the arguments last first. "--name=" is an empty value, which the checks name.
std::vector<std::string> Arguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Runs from the back and stops before argv[0], the program's name; with no arguments the list is
  // empty.
  for (int i = argc - 1; i > 0; --i) {
    const std::string arg = argv[i];
    // The shortest match is a one-letter name such as "--x=". The line `--csv= a.wav` becomes
    // "a.wav", "", "--csv", which CLI11 reads from the end: the option, its empty value, then the
    // file.
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=') {
      args.emplace_back();
      args.push_back(arg.substr(0, arg.size() - 1));
    } else {
      args.push_back(arg);
    }
  }
  return args;
}

// The first fault of the command line in our words; CLI11's own words for the rest. Empty: none.
std::string Parse(CLI::App& app, int argc, const char* const* argv, const std::string& problem) {
  // With its own help flag removed, CLI11 throws here only for a command line it cannot accept;
  // --help and --version merely set their flags.
  try {
    app.parse(Arguments(argc, argv));
  } catch (const CLI::ParseError& e) {
    // A validator's complaint comes first, because the exception for the same value carries
    // CLI11's wording around it.
    if (!problem.empty()) return problem;
    // An option at the end without its value.
    const std::string what = e.what();
    // Looks from the last argument back for an option that CLI11's message mentions, so a line
    // ending in --csv gives "option '--csv' needs a value". The match is by substring: -o is also
    // found in a message that says --output.
    for (int i = argc - 1; i > 0; --i)
      if (argv[i][0] == '-' && what.find(argv[i]) != std::string::npos)
        return std::string("option '") + argv[i] + "' needs a value";
    return what;
  }
  // Since extras are allowed, CLI11 collects unknown options here without throwing. A lone "-" is
  // let through by the size test.
  for (const std::string& extra : app.remaining())
    if (extra.size() > 1 && extra[0] == '-') return "unknown option '" + extra + "'";
  return {};
}

// The checked texts into Options; the last faults are those between options.
std::string Translate(const RawValues& raw, Options& o) {
  o.pictures = !raw.noPictures;
  // With neither flag the value stays -1, which leaves the decision to the other checks. With
  // both, --no-silent-channels wins.
  if (raw.noSilentChannels || raw.allowSilentChannels) o.silentChannels = raw.noSilentChannels ? 1 : 0;
  for (const std::string& v : raw.at) o.atSeconds.push_back(std::strtod(v.c_str(), nullptr));
  // unique drops only neighbours that are equal, so the sort has to come first: 5, 2, 5 becomes 2,
  // 5. This gives atSeconds the order that Options promises.
  std::sort(o.atSeconds.begin(), o.atSeconds.end());
  o.atSeconds.erase(std::unique(o.atSeconds.begin(), o.atSeconds.end()), o.atSeconds.end());
  // The validator let only "1", "2" or "3" through, so one character holds the whole value: '2' -
  // '0' is 2.
  if (!raw.scale.empty()) o.scale = raw.scale[0] - '0';
  if (!raw.block.empty()) ParseInt(raw.block, o.blockSize);
  if (!raw.floatScale.empty()) o.floatScale = raw.floatScale == "on";
  if (!raw.precision.empty()) o.doublePrecision = raw.precision == "64";
  if (!raw.jobs.empty()) ParseInt(raw.jobs, o.jobs);
  if (!raw.target.empty()) ParseNumber(raw.target, o.targetLufs);
  if (!raw.tolerance.empty()) ParseNumber(raw.tolerance, o.tolerance);
  if (!raw.truePeak.empty()) ParseNumber(raw.truePeak, o.maxTruePeak);
  if (!raw.correlation.empty()) ParseNumber(raw.correlation, o.minCorrelation);
  // Only now are both options known, whichever came first on the line, so no single validator
  // could test this.
  if (o.plot && o.outputDir.empty()) return "--plot needs an output folder (-o DIR)";
  return {};
}

}  // namespace

// `result`, `raw` and `problem` are declared before the app because it keeps references to them.
// After an error the options may be partly filled, so a caller looks at `error` first.
ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  RawValues raw;
  std::string problem;
  const Checks check(problem);
  CLI::App app{"kelvane-meter"};
  // Removes CLI11's built-in help option, whose names would clash with the -h,--help flag declared
  // below and which ends parsing with an exception.
  app.set_help_flag();
  // Lets parse finish when it meets an unknown option, so that Parse can name it in the tool's own
  // words.
  app.allow_extras();
  app.allow_windows_style_options(false);  // "/path" is a file, on Windows too
  DeclareFlags(app, result.options, raw);
  DeclareOutputs(app, result.options, raw, check);
  DeclareMetering(app, raw, check);
  DeclareChecks(app, raw, check);
  // A name without dashes makes this positional: it collects the bare arguments, in the order
  // given.
  app.add_option("inputs", result.options.inputs);
  result.error = Parse(app, argc, argv, problem);
  if (result.error.empty()) result.error = Translate(raw, result.options);
  return result;
}

}  // namespace kelvane::meter_tool
