#pragma once

// Reading a fuzzer's bytes as a sequence of choices, and failing loudly on a broken invariant.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// A broken invariant is a finding: print where and abort, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                                         \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                   \
      std::fprintf(stderr, "\n");                                                          \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

namespace kelvane::fuzz {

// Consumes the input front to back; once it runs dry every read gives zeros.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }
  size_t Remaining() const { return size_ - pos_; }

  template <class T>
  T Raw() {
    T value{};
    uint8_t bytes[sizeof(T)] = {};
    for (size_t i = 0; i < sizeof(T) && pos_ < size_; ++i) bytes[i] = data_[pos_++];
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  uint8_t Byte() { return Raw<uint8_t>(); }
  bool Bool() { return (Byte() & 1) != 0; }

  // An integer in lo .. hi (inclusive).
  int64_t Range(int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    const uint64_t raw = span <= 0x100 ? Raw<uint8_t>() : span <= 0x10000 ? Raw<uint16_t>() : Raw<uint32_t>();
    return lo + static_cast<int64_t>(span == 0 ? raw : raw % span);
  }

  // A value a hostile or careless caller might pass: ordinary ones most of the time, and
  // the edges of the type (zero, negative zero, subnormals, huge, infinities, NaN) often.
  template <class T>
  T Value(T ordinaryScale) {
    const uint8_t kind = Byte();
    switch (kind % 16) {
      case 0: return T(0);
      case 1: return -T(0);
      case 2: return std::numeric_limits<T>::quiet_NaN();
      case 3: return std::numeric_limits<T>::infinity();
      case 4: return -std::numeric_limits<T>::infinity();
      case 5: return std::numeric_limits<T>::max();
      case 6: return std::numeric_limits<T>::lowest();
      case 7: return std::numeric_limits<T>::denorm_min();
      case 8: return Raw<T>();  // any bit pattern
      default: {
        const auto step = static_cast<int8_t>(Byte());
        return static_cast<T>(ordinaryScale * static_cast<T>(step) / T(127));
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace kelvane::fuzz
