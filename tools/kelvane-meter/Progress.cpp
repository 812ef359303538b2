/*
 * Rewrites a single terminal line with the percentage and seconds metered. The constructor decides
 * once whether to show anything, Update redraws when the whole percentage changes, and Finish
 * blanks the line.
 */
#include "tools/kelvane-meter/Progress.h"

#ifdef _WIN32
#include <io.h>
#define KELVANE_ISATTY _isatty
#define KELVANE_FILENO _fileno
#else
#include <unistd.h>
#define KELVANE_ISATTY isatty
#define KELVANE_FILENO fileno
#endif

namespace kelvane::meter_tool {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && KELVANE_ISATTY(KELVANE_FILENO(stream)) != 0; }

Progress::Progress(std::FILE* stream, int64_t totalFrames, double sampleRate)
    : stream_(stream),
      total_(totalFrames),
      rate_(sampleRate),
      enabled_(totalFrames > 0 && static_cast<double>(totalFrames) / sampleRate >= kMinimumSeconds &&
               IsTerminal(stream)) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int64_t framesDone) {
  if (!enabled_) return;
  // Multiplying before dividing keeps the integer percentage: 720000 of 1440000 frames gives 50.
  const int percent = static_cast<int>(framesDone * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stream_, "\rmetering %3d%%  %.1f of %.1f s", percent, static_cast<double>(framesDone) / rate_,
               static_cast<double>(total_) / rate_);
  std::fflush(stream_);
}

void Progress::Finish() {
  if (!enabled_ || lastPercent_ < 0) return;
  std::fprintf(stream_, "\r%40s\r", "");
  std::fflush(stream_);
  // Makes a repeated Finish do nothing, while a later Update draws again.
  lastPercent_ = -1;
}

}  // namespace kelvane::meter_tool
