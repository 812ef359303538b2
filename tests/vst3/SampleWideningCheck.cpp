// 32-bit host samples reach the block callback widened exactly, whichever form of the
// widening this build and processor run. A plain program, so that the Windows build runs
// it under wine too: its AVX form is chosen at run time and compiled apart.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/framework/SampleWidening.h"

namespace {

using kelvane::Widening;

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
    seed = seed * 1664525u + 1013904223u;
    s.push_back(std::bit_cast<float>(seed & 0xBFFFFFFFu));  // any sign, up to the largest exponents
  }
  return s;
}

// Every length around the vector widths, from every alignment of source and destination;
// the first sample that differs, or a store past the end, fails the form.
bool WidensExactly(Widening form, const std::vector<float>& samples) {
  constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;
  for (int from = 0; from < 4; ++from) {
    for (int n = 0; n <= 37; ++n) {
      std::vector<double> wide(static_cast<size_t>(n) + 8, std::bit_cast<double>(kUntouched));
      Widen(form, samples.data() + from, wide.data() + from, n);
      for (int i = 0; i < n; ++i) {
        const double expected = static_cast<double>(samples[static_cast<size_t>(from + i)]);
        if (std::bit_cast<uint64_t>(wide[static_cast<size_t>(from + i)]) != std::bit_cast<uint64_t>(expected)) {
          std::printf("FAIL form %d: %d samples from %d, sample %d\n", static_cast<int>(form), n, from, i);
          return false;
        }
      }
      if (std::bit_cast<uint64_t>(wide[static_cast<size_t>(from + n)]) != kUntouched) {
        std::printf("FAIL form %d wrote past %d samples\n", static_cast<int>(form), n);
        return false;
      }
    }
  }
  std::printf("ok form %d\n", static_cast<int>(form));
  return true;
}

}  // namespace

int main() {
  const std::vector<float> samples = Samples();
  const auto forms = kelvane::AvailableWidenings();
  if (forms.empty() || forms.front() != Widening::kPlain) {
    std::printf("FAIL the plain form is not the first one available\n");
    return 1;
  }
  bool ok = true;
  for (const Widening form : forms) ok = WidensExactly(form, samples) && ok;
  return ok ? 0 : 1;
}
