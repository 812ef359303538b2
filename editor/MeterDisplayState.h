#pragma once

#include "plugin/MeterReadings.h"

namespace kelvane {

// The panel's display copies of the readings: one record for the bars and the
// correlation marker, one for the numeric readouts, which fall more slowly.
struct MeterDisplayState {
  bool primed = false;
  MeterReadings barValues{};
  MeterReadings readoutValues{};

  // Takes the frame's snapshot: the first call copies it unchanged; later calls smooth
  // towards it over the elapsed seconds, limited to 0 .. 0.12 s. Returns barValues.
  const MeterReadings& Advance(const MeterReadings& snapshot, double elapsed);
};

}  // namespace kelvane
