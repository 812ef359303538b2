#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kelvane::testing {

// Host-side channel buffers, each allocated to exactly its length so that the
// address sanitizer catches any access past a block.
template <class Sample>
struct ChannelBuffers {
  ChannelBuffers(int channels, int frames, uint32_t seed = 0) : data(static_cast<size_t>(channels)) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> level(-1.0, 1.0);
    for (auto& channel : data) {
      channel.resize(static_cast<size_t>(frames));
      for (Sample& s : channel) s = seed == 0 ? Sample(0) : static_cast<Sample>(level(random));
    }
    for (auto& channel : data) pointers.push_back(channel.data());
  }
  void** raw() { return reinterpret_cast<void**>(pointers.data()); }
  std::vector<std::vector<Sample>> data;
  std::vector<Sample*> pointers;
};

}  // namespace kelvane::testing
