/*
 * Converts names between UTF-8 strings and the system's own form, for paths, file opening and the
 * command line. The two path conversions are the base the other functions build on; the Windows
 * branches use wide-character calls, while elsewhere the bytes pass through unchanged.
 */
#include "tools/kelvane-meter/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace kelvane::meter_tool {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  // The char8_t string type is what tells path that the bytes are UTF-8, whatever the code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string JoinUtf8(const std::string& folder, const std::string& name) {
  // An absolute `name` replaces `folder`, as the path operator / does.
  return Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
}

std::FILE* OpenFileUtf8(const std::string& utf8, const char* mode) {
#ifdef _WIN32
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(PathFromUtf8(utf8).c_str(), wideMode.c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide && i < count; ++i) args.push_back(Utf8FromPath(std::filesystem::path(wide[i])));
  LocalFree(wide);
  // Falls back to argv when the wide split failed or its count disagrees with argc.
  if (static_cast<int>(args.size()) == argc) return args;
#endif
  return std::vector<std::string>(argv, argv + argc);
}

#ifdef _WIN32
std::filesystem::path ProgramFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A full buffer means the name was cut, as the call then returns the buffer's size; the size
    // doubles, 260 to 520 and so on, until the name fits.
    if (n < name.size()) return std::filesystem::path(name.substr(0, n)).parent_path();
    name.resize(name.size() * 2);
  }
}
#endif

}  // namespace kelvane::meter_tool
