#pragma once

#include <cstdint>

namespace kelvane {

// A four-character code packed with the first character in the most significant byte.
constexpr int32_t FourCharCode(const char (&code)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// What a plug-in hands its framework base at construction. Texts must outlive the
// constructor call only; the base keeps its own copies.
struct PluginConfig {
  int32_t paramCount = 0;      // host-visible parameters of the plug-in's own
  int32_t presetCount = 1;     // preset slots, each created with the name "empty"
  const char* channelIO = "";  // accepted I/O configurations, e.g. "1-1 2-2"
  const char* pluginName = "";
  const char* productName = "";
  const char* makerName = "";
  int32_t vendorVersion = 0;   // major << 16 | minor << 8 | patch
  int32_t uniqueId = 0;        // four-character plug-in code
  int32_t manufacturerId = 0;  // four-character maker code
  int32_t latency = 0;         // samples
  bool midiIn = false;
  bool midiOut = false;
  bool mpe = false;
  bool stateChunks = false;  // kept, read by nothing in the framework
  int32_t pluginKind = 0;    // 1 = instrument; every other kind gets the host's bypass parameter
  bool hasEditor = false;
  int32_t editorWidth = 0;  // logical pixels
  int32_t editorHeight = 0;
  int32_t minWidth = 0;  // each pair is stored as its smaller and larger value
  int32_t maxWidth = 0;
  int32_t minHeight = 0;
  int32_t maxHeight = 0;
  bool hostResize = false;  // whether the host may resize the editor
  const char* bundleId = "";
  const char* appGroupId = "";
};

inline constexpr int32_t kInstrumentKind = 1;

}  // namespace kelvane
