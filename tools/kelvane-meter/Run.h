#pragma once

#include <cstdio>

#include "tools/kelvane-meter/Options.h"

namespace kelvane::meter_tool {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // the plug-in or an output failed
constexpr int kExitBadInput = 2;  // bad command line or unusable input file

// The whole tool: meters the input, prints the table to `out`, messages to `err`.
int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace kelvane::meter_tool
