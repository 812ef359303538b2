#pragma once

#include <cstdint>
#include <limits>

#include "plugin/MeterReadings.h"

namespace kelvane {

struct ChannelState {
  double peak = 0.0;         // decaying peak, linear
  double maxPeak = 0.0;      // largest magnitude since the last reset
  double heldPeak = 0.0;     // peak hold value
  double meanSquare = 0.0;   // exponential average of the squared sample
  double rmsHold = 0.0;      // held RMS, linear
  double corrSquare = 0.0;   // the squared sample averaged as the cross product is
  int32_t peakHoldLeft = 0;  // samples the held peak still stays
  int32_t rmsHoldLeft = 0;   // samples the held RMS still stays

  bool operator==(const ChannelState&) const = default;
};

// The measuring heart: a plain value object with no threads, locks or allocation.
// The owner calls Prepare before use, then Process per block and reads `readings`.
class StereoMeterEngine {
 public:
  double sampleRate = 48000.0;
  double peakCoef = 0.0;
  double rmsCoef = 0.0;
  double corrCoef = 0.0;
  double crossAvg = 0.0;
  int32_t holdSamples = 144000;
  ChannelState channels[2];
  MeterReadings readings;

  static constexpr double kMinSampleRate = 8000.0;

  // Sets rate, coefficients and hold length, then resets.
  void Prepare(double rate);

  // Clears the measurement state; keeps rate, coefficients and hold length.
  void Reset();

  // Measures one block, then recomputes `readings`. A null left pointer or
  // frames <= 0 changes nothing. Without stereo (or without a right pointer)
  // the left samples are measured for both channels.
  void Process(const double* left, const double* right, int32_t frames, bool stereo);

  // Process for a caller that already runs with flush-to-zero and denormals-are-zero, as the
  // plug-in's block callback does: reading the control register just after it was written
  // waits for the write.
  void ProcessFlushed(const double* left, const double* right, int32_t frames, bool stereo);

 private:
  // A level and its decibel reading. The largest and held levels stay the same over most
  // blocks, as does a peak below the floor in a silence, and their readings are worked out
  // again only when they change: at small blocks the logarithms cost more than the samples.
  // A reading depends on its level alone, so a reset keeps them; a NaN level never matches.
  struct Decibels {
    double level = std::numeric_limits<double>::quiet_NaN();
    float db = 0.0f;
  };
  Decibels peakDb[2], maxPeakDb[2], heldPeakDb[2], rmsHoldDb[2];

  bool MeasureSilenceAtRest(const double* left, const double* right, int32_t frames);
  bool MeasureHolding(const double* left, const double* right, int32_t frames);
  bool MeasureFollowing(const double* left, const double* right, int32_t frames);
  void MeasureEachSample(const double* left, const double* right, int32_t frames);
  void UpdateReadings(bool stereo);
};

}  // namespace kelvane
