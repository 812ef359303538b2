#pragma once

#include <cstdint>
#include <cstdio>

namespace kelvane::meter_tool {

// True when the stream is a terminal, where progress lines make sense.
bool IsTerminal(std::FILE* stream);

// A one-line progress display on a terminal. It stays silent when the stream is not a
// terminal (a pipe, a file, a test) or the audio is short enough to finish at once.
class Progress {
 public:
  Progress(std::FILE* stream, int64_t totalFrames, double sampleRate);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int64_t framesDone);
  // Clears the line; called before anything else is printed.
  void Finish();

  static constexpr double kMinimumSeconds = 30.0;

 private:
  std::FILE* stream_;
  int64_t total_;
  double rate_;
  bool enabled_;
  int lastPercent_ = -1;
};

}  // namespace kelvane::meter_tool
