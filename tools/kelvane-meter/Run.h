#pragma once

#include <cstdio>

#include "tools/kelvane-meter/FileMeter.h"
#include "tools/kelvane-meter/Options.h"

namespace kelvane::meter_tool {

// The whole tool: meters the inputs, prints the tables to `out`, messages to `err`.
// One file (or none: the demonstration programme) gets the full report; several files or a
// folder get a table with a row per file. Exit codes are in FileMeter.h.
int Run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace kelvane::meter_tool
