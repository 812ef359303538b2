/*
 * Declares the stream that carries saved state as raw bytes, and a separate interface for its
 * size. Reads and writes advance one position, which seek moves and tell reports.
 */
#pragma once

// Byte streams the host hands to getState / setState.

#include "platform/vst3/Base.h"

namespace kelvane::vst3 {

class IBStream : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  // The origins for seek: start, current position and end. Seeking to 0 from the end yields the
  // stream's length in result.
  static constexpr int32 kIBSeekSet = 0;
  static constexpr int32 kIBSeekCur = 1;
  static constexpr int32 kIBSeekEnd = 2;
  // numBytesRead / numBytesWritten / result may be null.
  virtual tresult KELVANE_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;      // 3
  // Fewer bytes than asked may be transferred, so callers compare the count as well as the result
  // code.
  virtual tresult KELVANE_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;  // 4
  virtual tresult KELVANE_VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;                   // 5
  virtual tresult KELVANE_VST3_CALL tell(int64* pos) = 0;                                             // 6

 protected:
  ~IBStream() = default;
};

// Optional for a stream, so it is obtained by a query that may fail.
class ISizeableStream : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
  virtual tresult KELVANE_VST3_CALL getStreamSize(int64& size) = 0;  // 3
  virtual tresult KELVANE_VST3_CALL setStreamSize(int64 size) = 0;   // 4

 protected:
  ~ISizeableStream() = default;
};

}  // namespace kelvane::vst3
