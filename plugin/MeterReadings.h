#pragma once

// The fourteen block-end figures of the meter, in the order the editor reads them.
// Index 0 of each pair is the left channel, 1 the right.
namespace kelvane {

struct MeterReadings {
  float peakDb[2] = {-90.0f, -90.0f};
  float maxPeakDb[2] = {-90.0f, -90.0f};
  float heldPeakDb[2] = {-90.0f, -90.0f};
  float rmsDb[2] = {-90.0f, -90.0f};
  float rmsHoldDb[2] = {-90.0f, -90.0f};
  float dynamicDb[2] = {0.0f, 0.0f};
  float balance = 0.0f;
  float correlation = 0.0f;

  static constexpr int kCount = 14;

  // Flat access in declaration order (the layout is fourteen packed floats).
  float& operator[](int index) { return (&peakDb[0])[index]; }
  float operator[](int index) const { return (&peakDb[0])[index]; }
};

static_assert(sizeof(MeterReadings) == MeterReadings::kCount * sizeof(float),
              "MeterReadings must be fourteen packed floats");

}  // namespace kelvane
