// kelvane-manual-picture FILE: renders the user manual's annotated picture of the editor.
// The committed copy is docs/manual-editor.png; a test says when it is stale.
#include <cstdio>
#include <string>

#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/ManualPicture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvane-manual-picture FILE\n");
    return 2;
  }
  std::string png, error;
  kelvane::meter_tool::AtomicFile file(argv[1]);
  if (!kelvane::meter_tool::DrawManualPicture(png, error) || !file.Write(png, error) || !file.Commit(error)) {
    std::fprintf(stderr, "kelvane-manual-picture: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
