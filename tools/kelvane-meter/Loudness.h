#pragma once

#include <memory>
#include <string>

namespace kelvane::meter_tool {

// Loudness and true peak after EBU R128 / ITU-R BS.1770, measured by libebur128 beside the
// plug-in (never inside it). Loudness in LUFS, range in LU, true peak in dBTP; silence reads
// minus infinity. A file whose rate libebur128 does not take is not measured.
struct LoudnessFigures {
  bool measured = false;
  double integratedLufs = 0.0;
  double rangeLu = 0.0;
  double maxShortTermLufs = 0.0;
  double maxMomentaryLufs = 0.0;
  double truePeakDb[2] = {0.0, 0.0};
};

class LoudnessMeter {
 public:
  LoudnessMeter(int channels, double sampleRate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  void Add(const float* left, const float* right, int frames);
  // Called at every tenth of a second of audio, exactly (the windows are built from tenths):
  // the momentary and short-term loudness now, which also count towards their maxima.
  struct Now {
    double momentaryLufs, shortTermLufs;
  };
  Now Mark();
  LoudnessFigures Figures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "libebur128 1.2.6".
std::string LoudnessLibrary();

}  // namespace kelvane::meter_tool
