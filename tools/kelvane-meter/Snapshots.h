#pragma once

#include <string>
#include <vector>

namespace kelvane::meter_tool {

// The preview pictures hosts show in their plug-in browsers: the editor after the
// demonstration programme has played up to kSnapshotSeconds (the noise passage),
// at scale 1 and 2, named after the class id as hosts expect.
inline constexpr double kSnapshotSeconds = 6.0;
inline constexpr const char* kClassIdString = "F2AEE70D00DE4F4E4B766E654B76516C";

struct SnapshotFile {
  int scale;
  std::string name;
};

std::vector<SnapshotFile> SnapshotFiles();

class PluginHost;
// Starts `host` on the demonstration programme and plays it up to `seconds`.
bool PlayDemoProgramme(PluginHost& host, double seconds, std::string& error);

// Writes both snapshots into `folder` (each file whole or not at all).
bool WriteSnapshots(const std::string& folder, std::string& error);

}  // namespace kelvane::meter_tool
