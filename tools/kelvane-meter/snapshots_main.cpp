// kelvane-snapshots FOLDER: renders the host snapshots that the bundles carry.
// The committed copies live in resources/snapshots/; a test says when they are stale.
#include <cstdio>
#include <string>

#include "tools/kelvane-meter/Snapshots.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvane-snapshots FOLDER\n");
    return 2;
  }
  std::string error;
  if (!kelvane::meter_tool::WriteSnapshots(argv[1], error)) {
    std::fprintf(stderr, "kelvane-snapshots: %s\n", error.c_str());
    return 1;
  }
  for (const auto& s : kelvane::meter_tool::SnapshotFiles()) std::printf("%s/%s\n", argv[1], s.name.c_str());
  return 0;
}
