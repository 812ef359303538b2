#pragma once

// The ranges every published reading must keep, whatever the audio: the checks the fuzzers
// and the long run apply to each block's readings.

#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/MeterReadings.h"

namespace kelvane::testing {

// Empty when every field is finite and in its range; otherwise names the first field that is not.
inline std::string ReadingsRangeProblem(const MeterReadings& r) {
  constexpr float kFloorDb = -100.0f;
  constexpr float kResetDb = -90.0f;
  constexpr float kLowestRmsDb = -100.0f + 3.0103f;  // the floor plus the sine offset
  char text[160];
  for (int i = 0; i < MeterReadings::kCount; ++i) {
    const float v = r[i];
    bool ok = std::isfinite(v);
    if (ok) {
      if (i < 6) {  // peak, maximum peak, held peak
        ok = v >= kFloorDb;
      } else if (i < 10) {  // RMS and held RMS: the floor itself, the reset value, or offset levels
        ok = v == kFloorDb || v == kResetDb || v >= kLowestRmsDb;
      } else if (i < 12) {  // dynamic
        ok = v >= 0.0f && v <= 24.0f;
      } else {  // balance, correlation
        ok = v >= -1.0f && v <= 1.0f;
      }
    }
    if (!ok) {
      std::snprintf(text, sizeof text, "reading %d out of range: %.9g", i, static_cast<double>(v));
      return text;
    }
  }
  // Per channel, what the meter saw can never exceed the largest sample it saw, as long as
  // the squares of the samples stay finite (below about 1e154, 3 000 dB).
  for (int c = 0; c < 2; ++c) {
    if (r.maxPeakDb[c] > 3000.0f) continue;
    const float slack = 1e-3f + std::fabs(r.maxPeakDb[c]) * 1e-6f;
    const bool ok = r.peakDb[c] <= r.maxPeakDb[c] + slack && r.heldPeakDb[c] <= r.maxPeakDb[c] + slack &&
                    r.rmsDb[c] <= r.maxPeakDb[c] + 3.0103f + slack &&
                    r.rmsHoldDb[c] <= r.maxPeakDb[c] + 3.0103f + slack;
    if (!ok) {
      std::snprintf(text, sizeof text, "channel %d: a level above its maximum peak %.9g", c,
                    static_cast<double>(r.maxPeakDb[c]));
      return text;
    }
  }
  return {};
}

}  // namespace kelvane::testing
