#pragma once

#include <string>
#include <vector>

#include "tools/kelvane-meter/FileMeter.h"

namespace kelvane::meter_tool {

// The whole run as one JSON document: the tool, plug-in and loudness library versions, the
// options used, and every figure of every file (null where a figure does not exist, such as
// the loudness of silence, with the reason beside it), the files skipped and the jobs that ran.
std::string JsonDocument(const Options& options, const std::vector<FileReport>& files,
                         const std::vector<std::string>& skipped, int jobs);

// A JSON string for any bytes: valid UTF-8 as it is; in other text every byte that is not part
// of a UTF-8 character as %XX, and % itself as %25, so that the bytes can be told back.
std::string JsonText(const std::string& text);

// The text's bytes as lower-case hexadecimal.
std::string HexBytes(const std::string& text);

// Whether the text is valid UTF-8.
bool IsUtf8(const std::string& text);

}  // namespace kelvane::meter_tool
