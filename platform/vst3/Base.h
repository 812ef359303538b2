#pragma once

// The base of the VST3 binary interface: scalar types, result codes, interface ids
// in their per-platform byte order, FUnknown and IPluginBase.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define KELVANE_VST3_CALL __stdcall
#else
#define KELVANE_VST3_CALL
#endif

namespace kelvane::vst3 {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using TBool = uint8_t;
using tresult = int32_t;
using TSize = int64_t;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16[128];
using FIDString = const char*;
using TUID = uint8_t[16];

// Result codes: COM values on Windows, small integers elsewhere. "True" is zero.
#if defined(_WIN32)
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002);
inline constexpr tresult kResultOk = 0x00000000;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 0x00000001;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFF);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000E);
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte id in memory order. Ids are written as four 32-bit words; Windows
// lays them out as a COM GUID, Linux as big-endian words, so that the 32-digit
// string form (the words in order) is the same on both.
using Uid = std::array<uint8_t, 16>;

constexpr Uid MakeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  auto b = [](uint32_t word, int shift) { return static_cast<uint8_t>((word >> shift) & 0xFF); };
#if defined(_WIN32)
  return Uid{b(l1, 0),  b(l1, 8),  b(l1, 16), b(l1, 24), b(l2, 16), b(l2, 24), b(l2, 0), b(l2, 8),
             b(l3, 24), b(l3, 16), b(l3, 8),  b(l3, 0),  b(l4, 24), b(l4, 16), b(l4, 8), b(l4, 0)};
#else
  return Uid{b(l1, 24), b(l1, 16), b(l1, 8), b(l1, 0), b(l2, 24), b(l2, 16), b(l2, 8), b(l2, 0),
             b(l3, 24), b(l3, 16), b(l3, 8), b(l3, 0), b(l4, 24), b(l4, 16), b(l4, 8), b(l4, 0)};
#endif
}

class FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
  virtual tresult KELVANE_VST3_CALL queryInterface(const TUID interfaceId, void** obj) = 0;  // 0
  virtual uint32 KELVANE_VST3_CALL addRef() = 0;                                             // 1
  virtual uint32 KELVANE_VST3_CALL release() = 0;                                            // 2

 protected:
  ~FUnknown() = default;
};

class IPluginBase : public FUnknown {
 public:
  static constexpr Uid iid = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult KELVANE_VST3_CALL initialize(FUnknown* context) = 0;  // 3
  virtual tresult KELVANE_VST3_CALL terminate() = 0;                    // 4

 protected:
  ~IPluginBase() = default;
};

}  // namespace kelvane::vst3
