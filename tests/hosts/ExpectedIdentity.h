#pragma once

#include <cstdint>

// What a host must see of the module: the values both hosts compare against.
namespace kelvane::hosts {

inline constexpr char kBundleName[] = "KelvaneMeter";
inline constexpr char kClassName[] = "Quorell by Kelvane";
inline constexpr char kVendor[] = "Kelvane";
inline constexpr char kCategory[] = "Audio Module Class";
inline constexpr char kSubCategories[] = "Fx|Analyzer";
inline constexpr char kVersion[] = "0.5.1";
inline constexpr char kSdkVersion[] = "VST 3.8.1";
inline constexpr std::uint32_t kClassFlags = 2;           // simple mode supported, not distributable
inline constexpr std::int32_t kCardinality = 0x7FFFFFFF;  // any number of instances
inline constexpr std::int32_t kFactoryFlags = 16;         // Unicode class information

// The class id as four words, its bytes in each platform's order, and its string form.
inline constexpr std::uint32_t kClassIdWords[4] = {0xF2AEE70Du, 0x00DE4F4Eu, 0x4B766E65u, 0x4B76516Cu};
inline constexpr std::uint8_t kClassIdComBytes[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                                      'K',  'v',  'n',  'e',  'K',  'v',  'Q',  'l'};
inline constexpr std::uint8_t kClassIdLinuxBytes[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                                        'K',  'v',  'n',  'e',  'K',  'v',  'Q',  'l'};
inline constexpr char kClassIdString[] = "F2AEE70D00DE4F4E4B766E654B76516C";

inline constexpr std::uint32_t kBypassParamId = 65536;
inline constexpr char kBypassTitle[] = "Bypass";
inline constexpr char kBypassOff[] = "off";
inline constexpr char kBypassOn[] = "on";

inline constexpr std::uint8_t kStateBypassOff[4] = {0x00, 0x00, 0x00, 0x00};
inline constexpr std::uint8_t kStateBypassOn[4] = {0x01, 0x00, 0x00, 0x00};

inline constexpr int kEditorWidth = 260;
inline constexpr int kEditorHeight = 820;

}  // namespace kelvane::hosts
