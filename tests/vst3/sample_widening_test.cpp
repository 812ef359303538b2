// 32-bit host samples reach the block callback widened exactly, whichever form of the
// widening this build and processor run.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/framework/SampleWidening.h"

namespace {

using kelvane::Widening;

// Puts the special values first, then fills up to 48 with pseudo-random ones. The test reads at
// most 3 + 37 = 40 of them, so it stays inside the array.
std::vector<float> Samples() {
  std::vector<float> s = {std::numeric_limits<float>::denorm_min(),
                          -1e-40f,
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::lowest(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          std::bit_cast<float>(0xFFC12345u),
                          0.0f,
                          -0.0f};
  uint32_t seed = 3;
  while (s.size() < 48) {
    // Unsigned arithmetic wraps by definition, and the fixed seed gives the same samples on every
    // run.
    seed = seed * 1664525u + 1013904223u;
    // Clearing bit 30, the top exponent bit, keeps these values below 2 in magnitude, so
    // infinities and NaNs come from the list above.
    s.push_back(std::bit_cast<float>(seed & 0xBFFFFFFFu));  // any sign, up to the largest exponents
  }
  return s;
}

TEST(SampleWidening, EveryFormGivesEachSampleExactly) {
  const std::vector<float> samples = Samples();
  const auto forms = kelvane::AvailableWidenings();
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms.front(), Widening::kPlain);
  // A bit pattern that marks elements nobody has written.
  constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
  for (const Widening form : forms) {
    // Every length around the vector widths, from every alignment of source and destination.
    for (int from = 0; from < 4; ++from) {
      for (int n = 0; n <= 37; ++n) {
        // Eight spare elements leave room for the offset of up to 3 and for the marker behind the
        // last sample.
        std::vector<double> wide(static_cast<size_t>(n) + 8, std::bit_cast<double>(kUntouched));
        Widen(form, samples.data() + from, wide.data() + from, n);
        for (int i = 0; i < n; ++i) {
          const double expected = static_cast<double>(samples[static_cast<size_t>(from + i)]);
          // Compared as bits, because NaN never equals itself and -0.0 equals 0.0 as numbers.
          ASSERT_EQ(std::bit_cast<uint64_t>(wide[static_cast<size_t>(from + i)]), std::bit_cast<uint64_t>(expected))
              << "form " << static_cast<int>(form) << ", " << n << " samples from " << from << ", sample " << i;
        }
        // With n = 0 this is the first element at the offset, so an empty call must write nothing
        // there.
        ASSERT_EQ(std::bit_cast<uint64_t>(wide[static_cast<size_t>(from + n)]), kUntouched)
            << "form " << static_cast<int>(form) << " wrote past " << n << " samples";
      }
    }
  }
}

}  // namespace
