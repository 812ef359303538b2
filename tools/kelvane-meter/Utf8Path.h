#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::meter_tool {

// The tool keeps every file name in UTF-8. On Windows a narrow std::string given to
// std::filesystem::path or fopen is read in the ANSI code page, which mangles other names, so
// names cross to the system through these.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);
// FOLDER/NAME, all three in UTF-8.
std::string JoinUtf8(const std::string& folder, const std::string& name);
std::FILE* OpenFileUtf8(const std::string& utf8, const char* mode);

// The command line in UTF-8: on Windows from the wide command line, elsewhere argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

#ifdef _WIN32
// The folder of the running program, where the Windows tool keeps the files it carries.
std::filesystem::path ProgramFolder();
#endif

}  // namespace kelvane::meter_tool
