#pragma once

// Host-side pieces for the fuzzers: a stream whose every answer the input decides, and one
// plug-in instance made through the module's own factory.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/framework/PluginFactory.h"
#include "plugin/KelvaneMeter.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/vst3/HostStubs.h"

namespace kelvane::fuzz {

// A stream over some bytes that, call by call, behaves as the input says: honestly, failing,
// delivering less than asked, claiming more than asked (or a negative count), reporting
// failure after delivering, or never running dry. Seeks and tells can fail or lie too.
// An honest stream answers every call as a memory stream does.
// Its one read-write position stays in 0 .. int64 max whatever the caller does: a seek to
// where no position is fails and moves nothing, and reads and writes stop at the last one.
class FuzzStream : public testing::StackObject<vst3::IBStream> {
 public:
  FuzzStream(std::vector<uint8_t> content, FuzzInput* behaviour) : bytes(std::move(content)), in(behaviour) {}

  vst3::tresult KELVANE_VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override {
    ++reads;
    const uint8_t how = Choice();
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return vst3::kInvalidArgument;
    const int64_t available =
        position < static_cast<int64_t>(bytes.size()) ? static_cast<int64_t>(bytes.size()) - position : 0;
    int32_t count = static_cast<int32_t>(available < numBytes ? available : numBytes);
    switch (how) {
      case 1: return vst3::kResultFalse;                                                              // fails outright
      case 2: count = count > 0 ? count - 1 - (count > 1 ? in->Byte() % (count - 1) : 0) : 0; break;  // short
      case 3: count = static_cast<int32_t>(std::min<int64_t>(numBytes, kLast - position)); break;     // never dry
      default: break;
    }
    for (int32_t i = 0; i < count; ++i) {
      const int64_t at = position + i;
      static_cast<uint8_t*>(buffer)[i] = at < static_cast<int64_t>(bytes.size()) ? bytes[at] : static_cast<uint8_t>(at);
    }
    position += count;
    vst3::int32 reported = count;
    if (how == 4) reported = count + 1 + in->Byte();  // claims more than it wrote
    if (how == 5) reported = -1 - in->Byte();         // claims a negative count
    if (numBytesRead != nullptr) *numBytesRead = reported;
    return how == 6 ? vst3::kResultFalse : vst3::kResultOk;  // delivered, then reports failure
  }
  vst3::tresult KELVANE_VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override {
    ++writes;
    const uint8_t how = Choice();
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return vst3::kInvalidArgument;
    if (how == 1) return vst3::kResultFalse;
    const int32_t wanted = how == 2 && numBytes > 0 ? numBytes - 1 : numBytes;
    const auto count = static_cast<int32_t>(std::min<int64_t>(wanted, kLast - position));
    written.insert(written.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
    position += count;
    if (numBytesWritten != nullptr) *numBytesWritten = count;
    return vst3::kResultOk;
  }
  vst3::tresult KELVANE_VST3_CALL seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override {
    const uint8_t how = Choice();
    if (how == 1) return vst3::kResultFalse;
    const int64_t base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<int64_t>(bytes.size()) : 0;
    int64_t target = 0;
    bool beyond = __builtin_add_overflow(base, pos, &target);  // past the end of the int64 range
    if (how == 2) {                                            // lands somewhere else
      target = static_cast<int64_t>(in->Raw<uint16_t>());
      beyond = false;
    }
    if (beyond || target < 0) return vst3::kResultFalse;
    position = target;
    if (result != nullptr) *result = position;
    return vst3::kResultOk;
  }
  vst3::tresult KELVANE_VST3_CALL tell(vst3::int64* pos) override {
    const uint8_t how = Choice();
    if (pos == nullptr) return vst3::kInvalidArgument;
    if (how == 1) return vst3::kResultFalse;
    *pos = how == 2 ? in->Raw<int64_t>() : position;  // may report nonsense
    return vst3::kResultOk;
  }

  bool honest = false;  // every call answered as a memory stream would
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> written;
  int64_t position = 0;
  int reads = 0;
  int writes = 0;

 private:
  static constexpr vst3::int32 kIBSeekCur = 1;
  static constexpr vst3::int32 kIBSeekEnd = 2;
  static constexpr int64_t kLast = std::numeric_limits<int64_t>::max();  // the last position there is
  uint8_t Choice() { return static_cast<uint8_t>(honest ? 0 : in->Byte() % 8); }
  FuzzInput* in;
};

}  // namespace kelvane::fuzz
