#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/kelvane-meter/ChannelLayout.h"

namespace kelvane::meter_tool {

// Loudness and true peak after EBU R128 / ITU-R BS.1770, measured by libebur128 beside the
// plug-in (never inside it), over every channel with its BS.1770 weight. Loudness in LUFS, range
// in LU, true peak in dBTP; silence reads minus infinity. A file whose rate libebur128 does not
// take is not measured.
struct LoudnessFigures {
  bool measured = false;
  double integratedLufs = 0.0;
  double rangeLu = 0.0;
  int rangeValues = 0;  // short-term values inside the range's gates; 0: no range
  double maxShortTermLufs = 0.0;
  double maxMomentaryLufs = 0.0;
  std::vector<double> truePeakDb;  // every channel
  // At each mark: the short-term loudness, and the highest true peak of any channel since the
  // mark before (dBTP), for the timeline.
  std::vector<float> shortTermAtMarks, truePeakAtMarks;
};

// Loudness range after EBU Tech 3342 from short-term loudness values taken every 100 ms:
// gated at -70 LUFS and 20 LU below their mean, the 10th to the 95th percentile. Sets the
// count of values inside the gates.
double LoudnessRange(const std::vector<double>& shortTermLufs, int& gatedCount);

// Measures in stages that can run on threads of their own, a pipeline behind the decoding.
// `threads` counts the caller's: 1 measures on it; 2 measure the loudness and the true peak on
// one more; more run the loudness on one and share the true peak (most of the work) among the
// rest.
// The cores a batch leaves free, which the files it meters may take while they run (a file
// that starts while the others are about to end takes them over). Never more threads than cores.
class ThreadBudget {
 public:
  ThreadBudget(int free, int mostPerFile) : free_(free), mostPerFile_(mostPerFile) {}
  bool Take();  // one thread, if there is one
  void Give(int threads);
  int MostPerFile() const { return mostPerFile_; }

 private:
  std::atomic<int> free_;
  const int mostPerFile_;
};

class LoudnessMeter {
 public:
  // With a budget, the true peak takes more threads from it as they come free.
  LoudnessMeter(const ChannelLayout& layout, double sampleRate, int threads = 1, ThreadBudget* budget = nullptr);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Interleaved frames of every channel of the layout, all finite.
  void Add(const float* interleaved, int frames);
  // Called at every tenth of a second of audio, exactly (the windows are built from tenths):
  // the momentary and short-term loudness then count towards their maxima and the range.
  void Mark();
  // Waits for the stages; call once, at the end.
  LoudnessFigures Figures();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "libebur128 1.2.6".
std::string LoudnessLibrary();

}  // namespace kelvane::meter_tool
