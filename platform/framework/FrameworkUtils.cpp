/*
 * Helpers for text and calls that cross the host boundary. The copy functions fill fixed-size
 * fields, cutting long text, and always leave a terminator when the field has room for one. The
 * checker's Report names each kind of host issue once, and prints only in builds with host checks
 * enabled.
 */
#include "platform/framework/FrameworkUtils.h"

#include <cstdio>

namespace kelvane {

// With a field of 4, "abcdef" becomes "abc" and a zero; null text gives an all-zero field.
void CopyAscii(char* field, int fieldSize, const char* text) {
  if (field == nullptr || fieldSize <= 0) return;
  int i = 0;
  if (text != nullptr) {
    for (; i < fieldSize - 1 && text[i] != '\0'; ++i) field[i] = text[i];
  }
  for (; i < fieldSize; ++i) field[i] = '\0';
}

void CopyUtf16(vst3::char16* field, int fieldSize, const char* text) {
  if (field == nullptr || fieldSize <= 0) return;
  int out = 0;
  // Read as unsigned, so bytes from 0x80 up do not sign-extend and spoil the masks below.
  const auto* in = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  // A terminator fails the continuation-byte test, so a sequence cut short never makes the loop
  // read past the end.
  while (out < fieldSize - 1 && *in != 0) {
    uint32_t code = *in++;
    // Decode two- and three-byte UTF-8; anything else passes byte by byte.
    if ((code & 0xE0) == 0xC0 && (in[0] & 0xC0) == 0x80) {
      // 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
      code = ((code & 0x1F) << 6) | (in[0] & 0x3F);
      in += 1;
    } else if ((code & 0xF0) == 0xE0 && (in[0] & 0xC0) == 0x80 && (in[1] & 0xC0) == 0x80) {
      code = ((code & 0x0F) << 12) | ((in[0] & 0x3F) << 6) | (in[1] & 0x3F);
      in += 2;
    }
    // Three bytes decode to at most 0xFFFF, so every code fits one unit.
    field[out++] = static_cast<vst3::char16>(code);
  }
  for (; out < fieldSize; ++out) field[out] = 0;
}

bool Utf16Equals(const vst3::char16* text, const char* ascii) {
  if (text == nullptr || ascii == nullptr) return false;
  for (;; ++text, ++ascii) {
    // Tested before the end check, so both strings must end together: "ab" against "abc" fails at
    // zero versus 'c'.
    if (*text != static_cast<vst3::char16>(static_cast<unsigned char>(*ascii))) return false;
    if (*ascii == '\0') return true;
  }
}

namespace {

#if defined(KELVANE_HOST_CHECKS)
constexpr bool kReportHostIssues = true;
#else
constexpr bool kReportHostIssues = false;
#endif

const char* Describe(uint32_t bit) {
  switch (static_cast<HostIssue>(bit)) {
    case HostIssue::kProcessBeforeSetup: return "process called before setupProcessing";
    case HostIssue::kBlockLargerThanSetup: return "block longer than the setupProcessing maximum";
    case HostIssue::kMissingChannelBuffers: return "process with missing channel buffers";
    case HostIssue::kUnknownSampleSize: return "process with an unknown sample size";
    case HostIssue::kSetupWhileProcessing: return "setupProcessing while processing";
    case HostIssue::kArrangementWhileActive: return "setBusArrangements while active";
    case HostIssue::kRepeatedInitialize: return "initialize called twice";
    case HostIssue::kCallBeforeInitialize: return "call before initialize";
    case HostIssue::kViewAttachedTwice: return "view attached twice";
    case HostIssue::kViewRemovedUnattached: return "view removed while not attached";
    case HostIssue::kProcessWhileNotProcessing: return "process while processing is off";
  }
  return "unknown";
}

}  // namespace

void HostCallChecker::Report() {
  // Keeps only bits not yet reported: seen 0b101 with reported 0b001 leaves 0b100.
  const uint32_t fresh = seen_.load(std::memory_order_relaxed) & ~reported_;
  if (fresh == 0) return;
  reported_ |= fresh;
  if (!kReportHostIssues) return;
  // The loop ends when the shift pushes the top bit out and leaves zero.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((fresh & bit) != 0) std::fprintf(stderr, "kelvane: host issue: %s\n", Describe(bit));
  }
}

}  // namespace kelvane
