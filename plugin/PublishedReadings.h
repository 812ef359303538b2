#pragma once

#include <atomic>

#include "plugin/MeterReadings.h"

namespace kelvane {

// The copy of the readings that the editor reads while the audio thread writes:
// fourteen 32-bit fields, each stored and loaded whole with relaxed ordering.
// A snapshot may mix fields of two consecutive blocks, which the display accepts.
class PublishedReadings {
 public:
  PublishedReadings() { Store(MeterReadings{}); }

  void Store(const MeterReadings& readings) {
    for (int i = 0; i < MeterReadings::kCount; ++i) values_[i].store(readings[i], std::memory_order_relaxed);
  }

  MeterReadings Load() const {
    MeterReadings out;
    for (int i = 0; i < MeterReadings::kCount; ++i) out[i] = values_[i].load(std::memory_order_relaxed);
    return out;
  }

 private:
  static_assert(std::atomic<float>::is_always_lock_free);
  std::atomic<float> values_[MeterReadings::kCount];
};

}  // namespace kelvane
