#pragma once

#include <string>
#include <vector>

#include "tools/kelvane-meter/FileMeter.h"

namespace kelvane::meter_tool {

// The whole run as one JSON document: the tool, plug-in and loudness library versions, the
// options used, and every figure of every file (null where a figure does not exist, such as
// the loudness of silence).
std::string JsonDocument(const Options& options, const std::vector<FileReport>& files, int skipped);

}  // namespace kelvane::meter_tool
