#pragma once

// Small helpers for the host boundary: id comparison, fixed-field string copies
// and the host-call checker.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/vst3/Base.h"

namespace kelvane {

inline bool SameUid(const void* bytes, const vst3::Uid& uid) {
  return bytes != nullptr && std::memcmp(bytes, uid.data(), uid.size()) == 0;
}

// Copies text into a fixed 8-bit field, truncating, zero-filling the rest.
void CopyAscii(char* field, int fieldSize, const char* text);

// Copies 8-bit text (ASCII / UTF-8 of the BMP) into a fixed UTF-16 field, truncating, zero-filling.
void CopyUtf16(vst3::char16* field, int fieldSize, const char* text);

// True when the zero-terminated UTF-16 text equals the ASCII text.
bool Utf16Equals(const vst3::char16* text, const char* ascii);

// Host misbehaviour seen at the boundary. Hosts really do call things out of order;
// we cope, and note it once per kind so that it shows up in logs without flooding them.
enum class HostIssue : uint32_t {
  kProcessBeforeSetup = 1u << 0,
  kBlockLargerThanSetup = 1u << 1,
  kMissingChannelBuffers = 1u << 2,
  kUnknownSampleSize = 1u << 3,
  kSetupWhileProcessing = 1u << 4,
  kArrangementWhileActive = 1u << 5,
  kRepeatedInitialize = 1u << 6,
  kCallBeforeInitialize = 1u << 7,
  kViewAttachedTwice = 1u << 8,
  kViewRemovedUnattached = 1u << 9,
  kProcessWhileNotProcessing = 1u << 10,
};

class HostCallChecker {
 public:
  // Safe on the audio thread: one atomic or, no output.
  void Note(HostIssue issue) { seen_.fetch_or(static_cast<uint32_t>(issue), std::memory_order_relaxed); }
  bool Seen(HostIssue issue) const {
    return (seen_.load(std::memory_order_relaxed) & static_cast<uint32_t>(issue)) != 0;
  }
  // Main thread: writes each newly seen kind to stderr once, when KELVANE_HOST_CHECKS is on.
  void Report();

 private:
  std::atomic<uint32_t> seen_{0};
  uint32_t reported_ = 0;
};

}  // namespace kelvane
