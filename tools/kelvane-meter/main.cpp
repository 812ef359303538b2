// kelvane-meter: meters a sound file through the plug-in and draws its editor.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kelvane-meter/Run.h"
#include "tools/kelvane-meter/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Names are printed in UTF-8, as they are read; the console gets its code page back after.
  const UINT consoleCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
#endif
  const std::vector<std::string> args = kelvane::meter_tool::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  const int status = kelvane::meter_tool::Run(static_cast<int>(pointers.size()), pointers.data(), stdout, stderr);
#ifdef _WIN32
  std::fflush(stdout);
  SetConsoleOutputCP(consoleCodePage);
#endif
  return status;
}
