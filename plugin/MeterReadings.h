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

  // Flat access in declaration order, 0 ... kCount - 1. Each field is reached
  // through its own member, so no pointer runs past the end of an array.
  template <class Self>
  static auto& At(Self& r, int index) {
    switch (index >> 1) {
      case 0: return r.peakDb[index & 1];
      case 1: return r.maxPeakDb[index & 1];
      case 2: return r.heldPeakDb[index & 1];
      case 3: return r.rmsDb[index & 1];
      case 4: return r.rmsHoldDb[index & 1];
      case 5: return r.dynamicDb[index & 1];
      default: return index == 12 ? r.balance : r.correlation;
    }
  }

  float& operator[](int index) { return At(*this, index); }
  float operator[](int index) const { return At(*this, index); }
};

static_assert(sizeof(MeterReadings) == MeterReadings::kCount * sizeof(float),
              "MeterReadings must be fourteen packed floats");

}  // namespace kelvane
