// kelvane-meter: meters a sound file through the plug-in and draws its editor.
#include <cstdio>

#include "tools/kelvane-meter/Run.h"

int main(int argc, char** argv) { return kelvane::meter_tool::Run(argc, argv, stdout, stderr); }
