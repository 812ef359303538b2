/*
 * Plays the demonstration programme through a plug-in instance and saves pictures of its editor.
 * PlayDemoProgramme leaves the host running, so the editor opened afterwards shows the readings
 * reached at that moment. The first failing step ends the work with its message in `error`.
 */
#include "tools/kelvane-meter/Snapshots.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "tools/kelvane-meter/AtomicFile.h"
#include "tools/kelvane-meter/DemoProgramme.h"
#include "tools/kelvane-meter/PluginHost.h"

namespace kelvane::meter_tool {

std::vector<SnapshotFile> SnapshotFiles() {
  return {{1, std::string(kClassIdString) + "_snapshot.png"}, {2, std::string(kClassIdString) + "_snapshot_2.0x.png"}};
}

bool PlayDemoProgramme(PluginHost& host, double seconds, std::string& error) {
  auto input = MakeDemoProgramme();
  PluginHost::Setup setup;
  setup.sampleRate = input->SampleRate();
  setup.channels = input->Channels();
  setup.maxBlockSize = 512;
  if (!host.Start(setup, error)) return false;
  const auto frames = static_cast<int64_t>(std::llround(seconds * input->SampleRate()));
  // Sized for blocks of 512 stereo frames, hence 1024 interleaved samples; they must grow together
  // with maxBlockSize and the limit in the loop.
  std::vector<float> interleaved(1024), left(512), right(512);
  for (int64_t done = 0; done < frames;) {
    // The last block may be shorter: 6 s at 48000 Hz is 288000 frames, or 562 full blocks and one
    // of 256.
    const int count = static_cast<int>(std::min<int64_t>(512, frames - done));
    if (input->Read(interleaved.data(), count) != count) return error = "demonstration programme too short", false;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      left[i] = interleaved[2 * i];
      right[i] = interleaved[2 * i + 1];
    }
    if (!host.Process(left.data(), right.data(), count, error)) return false;
    done += count;
  }
  return true;
}

bool WriteSnapshots(const std::string& folder, std::string& error) {
  PluginHost host;
  if (!PlayDemoProgramme(host, kSnapshotSeconds, error)) return false;
  if (!MakeFolder(folder, error)) return false;
  std::vector<std::string> pictures;
  // Both pictures are encoded before a file is opened, so a drawing failure leaves existing
  // snapshots untouched.
  for (const SnapshotFile& s : SnapshotFiles()) {
    pictures.emplace_back();
    if (!host.EditorPicture(s.scale, pictures.back(), error)) return false;
  }
  // Pictures and names are paired by index, which relies on SnapshotFiles returning the same order
  // on each call.
  for (size_t i = 0; i < pictures.size(); ++i) {
    AtomicFile file((std::filesystem::path(folder) / SnapshotFiles()[i].name).string());
    if (!file.Write(pictures[i], error) || !file.Commit(error)) return false;
  }
  return true;
}

}  // namespace kelvane::meter_tool
