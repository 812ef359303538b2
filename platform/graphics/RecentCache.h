#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvane::drawing {

// The few values made last, by key: a value asked for again is handed back instead of being made
// anew, and making one beyond the capacity drops the one asked for longest ago. Linear search: it
// holds a handful.
template <typename Key, typename Value, size_t kCapacity>
class RecentCache {
 public:
  template <typename Make>
  const Value& Get(const Key& key, Make&& make) {
    ++mClock;
    for (Slot& slot : mSlots) {
      if (slot.key == key) {
        slot.lastUse = mClock;
        return slot.value;
      }
    }
    if (mSlots.size() >= kCapacity) {
      mSlots.erase(std::min_element(mSlots.begin(), mSlots.end(),
                                    [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; }));
    }
    mSlots.push_back({key, std::forward<Make>(make)(), mClock});
    return mSlots.back().value;
  }

 private:
  struct Slot {
    Key key;
    Value value;
    uint64_t lastUse;
  };
  std::vector<Slot> mSlots;
  uint64_t mClock = 0;
};

}  // namespace kelvane::drawing
