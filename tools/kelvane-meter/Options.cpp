#include "tools/kelvane-meter/Options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tools/kelvane-meter/Loudness.h"

namespace kelvane::meter_tool {

namespace {

constexpr int kMaxBlockSize = 65536;

bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < -2147483647L || value > 2147483647L) return false;
  out = static_cast<int>(value);
  return true;
}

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

const char* UsageText() {
  return "usage: kelvane-meter [FILE|FOLDER]... [-o DIR] [--no-pictures] [--at SECONDS]... [--scale 1|2|3]\n"
         "                     [--block N] [--float on|off] [--precision 32|64] [--csv FILE] [-j N]\n"
#if KELVANE_HAVE_PLOT
         "                     [--json FILE] [-q] [--plot] [--target-lufs L [--tolerance T]]\n"
#else
         "                     [--json FILE] [-q] [--target-lufs L [--tolerance T]]\n"
#endif
         "                     [--max-true-peak D] [--min-correlation C]\n"
         "                     [--no-silent-channels | --allow-silent-channels]\n"
         "\n"
#if KELVANE_HAVE_SNDFILE
         "Meters FILE (WAV, AIFF, FLAC or another format libsndfile reads; any number of channels)\n"
#else
         "Meters FILE (WAV; any number of channels)\n"
#endif
         "through the Quorell by Kelvane plug-in (its first two channels), prints the final\n"
         "readings and the whole file's figures of every channel (sample peak, RMS, DC offset,\n"
         "clipped and non-finite samples). Pictures of the plug-in's editor go to DIR, and only\n"
         "there: without -o nothing is written but what --csv and --json ask for.\n"
         "Without FILE it meters a built-in demonstration programme of about 20 seconds.\n"
         "Several files, or a folder (searched recursively for sound files; other files are\n"
         "skipped and named in the JSON), are metered in parallel and summed up in one table.\n"
         "A file that holds less audio than its header declares is bad input (truncated).\n"
#if KELVANE_HAVE_EBUR128
         "Loudness (EBU R128: integrated, range from short-term values every 100 ms, maximum\n"
         "short-term and momentary) over every channel with its BS.1770 weight, and true peak per\n"
         "channel, come from libebur128. The layout is the file's channel map, else the standard\n"
         "order (L R C LFE Ls Rs), said in a warning. A figure that does not exist says why:\n"
         "\"too short for integrated loudness\", \"no signal\".\n"
#else
         "This build has no libebur128: it leaves loudness and true peak out, and the checks\n"
         "--target-lufs and --max-true-peak are not available. It draws no plots (--plot).\n"
#endif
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
         "                      each file's readings to DIR/<name>-readings.csv\n"
         "  -j, --jobs N        files metered at once (default: one per core)\n"
         "  --json FILE         every figure of every file, the options and versions, as JSON;\n"
         "                      - for standard output (instead of the report)\n"
         "  -q, --quiet         no report: only errors and failed checks\n"
#if KELVANE_HAVE_PLOT
         "  --plot              also write a timeline of each file to DIR/<name>-plot.png (needs -o)\n"
#endif
         "  --target-lufs L     check: integrated loudness within the tolerance of L LUFS\n"
         "  --tolerance T       the target's tolerance in LU (default 1)\n"
         "  --max-true-peak D   check: true peak of every channel at most D dBTP\n"
         "  --min-correlation C check: correlation never below C while there is signal\n"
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

ParseResult ParseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      o.showHelp = true;
      continue;
    }
    if (arg == "--version") {
      o.showVersion = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (arg == "--no-pictures") {
      o.pictures = false;
      continue;
    }
    if (arg == "--no-silent-channels" || arg == "--allow-silent-channels") {
      o.silentChannels = arg == "--no-silent-channels" ? 1 : 0;
      continue;
    }
    if (arg == "--plot") {
      if (!KELVANE_HAVE_PLOT) return fail("this build draws no plots (--plot)");
      o.plot = true;
      continue;
    }
    if (arg.size() > 2 && arg.rfind("-j", 0) == 0 && arg[2] != '-') arg = "--jobs=" + arg.substr(2);
    // Options with a value: "--name value" or "--name=value".
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    static constexpr std::string_view kWithValue[] = {
        "-o", "--output", "--at",   "--scale",       "--block",     "--float",         "--precision",      "--csv",
        "-j", "--jobs",   "--json", "--target-lufs", "--tolerance", "--max-true-peak", "--min-correlation"};
    if (std::find(std::begin(kWithValue), std::end(kWithValue), name) == std::end(kWithValue))
      return fail("unknown option '" + arg + "'");
    if (!hasValue) {
      if (i + 1 >= argc) return fail("option '" + name + "' needs a value");
      value = argv[++i];
    }
    if (name == "-o" || name == "--output") {
      if (value.empty()) return fail("option '" + name + "' needs a folder");
      o.outputDir = value;
    } else if (name == "--at") {
      double seconds = 0.0;
      if (!ParseSeconds(value, seconds)) return fail("--at needs a time in seconds, 0 or more (got '" + value + "')");
      o.atSeconds.push_back(seconds);
    } else if (name == "--scale") {
      if (value != "1" && value != "2" && value != "3") return fail("--scale must be 1, 2 or 3 (got '" + value + "')");
      o.scale = value[0] - '0';
    } else if (name == "--block") {
      int frames = 0;
      if (!ParseInt(value, frames) || frames < 1 || frames > kMaxBlockSize)
        return fail("--block must be a whole number from 1 to 65536 (got '" + value + "')");
      o.blockSize = frames;
    } else if (name == "--float") {
      if (value != "on" && value != "off") return fail("--float must be on or off (got '" + value + "')");
      o.floatScale = value == "on";
    } else if (name == "--precision") {
      if (value != "32" && value != "64") return fail("--precision must be 32 or 64 (got '" + value + "')");
      o.doublePrecision = value == "64";
    } else if (name == "--csv") {
      if (value.empty()) return fail("--csv needs a file name");
      o.csvPath = value;
    } else if (name == "-j" || name == "--jobs") {
      int jobs = 0;
      if (!ParseInt(value, jobs) || jobs < 1 || jobs > 1024)
        return fail("--jobs must be a whole number from 1 to 1024 (got '" + value + "')");
      o.jobs = jobs;
    } else if (name == "--json") {
      if (value.empty()) return fail("--json needs a file name");
      o.jsonPath = value;
    } else {
      double number = 0.0;
      if (!ParseNumber(value, number)) return fail(name + " needs a number (got '" + value + "')");
      if (name == "--target-lufs") {
        o.targetLufs = number;
      } else if (name == "--tolerance") {
        if (number < 0.0) return fail("--tolerance must not be negative (got '" + value + "')");
        o.tolerance = number;
      } else if (name == "--max-true-peak") {
        o.maxTruePeak = number;
      } else {
        if (number < -1.0 || number > 1.0) return fail("--min-correlation must lie from -1 to 1 (got '" + value + "')");
        o.minCorrelation = number;
      }
    }
  }
  if (!HaveLoudness() && (!std::isnan(o.targetLufs) || !std::isnan(o.maxTruePeak)))
    return fail("this build has no loudness measurement (libebur128), so no --target-lufs or --max-true-peak");
  if (o.plot && o.outputDir.empty()) return fail("--plot needs an output folder (-o DIR)");
  std::sort(o.atSeconds.begin(), o.atSeconds.end());
  o.atSeconds.erase(std::unique(o.atSeconds.begin(), o.atSeconds.end()), o.atSeconds.end());
  return result;
}

}  // namespace kelvane::meter_tool
