/*
 * Draws the editor's pictures afresh and compares them with the committed copies. Both sides are
 * decoded to four bytes per pixel and compared byte by byte with a small tolerance. Snapshots go
 * through files in a temporary folder, while the manual's picture is decoded straight from memory.
 */
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "tests/tool/SoundFiles.h"
#include "tools/kelvane-meter/ManualPicture.h"
#include "tools/kelvane-meter/Snapshots.h"

namespace kelvane::tool_test {
namespace {

namespace fs = std::filesystem;

struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

// Takes ownership of the decoder's buffer and frees it after copying. Width and height must
// already be filled in, as they give the length to copy; a failed decode passes null and leaves
// rgba empty.
Pixels Keep(unsigned char* data, Pixels p) {
  if (data) p.rgba.assign(data, data + static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4);
  stbi_image_free(data);
  return p;
}

Pixels Load(const std::string& path) {
  Pixels p;
  int n = 0;
  // The final 4 asks for RGBA whatever the file stores; n receives the file's own channel count.
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 4);
  return Keep(data, p);
}

Pixels Decode(const std::string& png) {
  Pixels p;
  int n = 0;
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &p.width, &p.height, &n, 4);
  return Keep(data, p);
}

// Samples further apart than rounding; zero when the committed picture is what the code draws.
size_t DifferingSamples(const Pixels& fresh, const Pixels& committed) {
  // Pictures of unequal size count as wholly different, which also keeps the loop below within
  // both buffers. A failed load of the committed picture ends here too.
  if (committed.rgba.size() != fresh.rgba.size()) return fresh.rgba.size();
  size_t differing = 0;
  // A difference of 2 passes and 3 counts: 100 against 102 is equal, 100 against 103 is not.
  for (size_t i = 0; i < fresh.rgba.size(); ++i)
    differing += std::abs(int(fresh.rgba[i]) - int(committed.rgba[i])) > 2 ? 1 : 0;
  return differing;
}

constexpr const char* kRefresh =
    "The editor's look changed: refresh the committed pictures with\n"
    "  cmake --build --preset linux --target update-snapshots";

// The committed snapshots are what the current editor draws for the fixed demonstration state.
TEST(ToolSnapshots, CommittedSnapshotsAreUpToDate) {
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(meter_tool::WriteSnapshots(folder.Path().string(), error)) << error;
  struct Copy {
    std::string committed;
    std::string rendered;
    int scale;
  };
  // The first entry also supplies the README comparison below, so the snapshot list must start
  // with the scale-1 picture.
  std::vector<Copy> copies;
  for (const auto& s : meter_tool::SnapshotFiles()) {
    // The name must start with exactly 32 characters, the length of a 16-byte class id in
    // hexadecimal.
    EXPECT_EQ(s.name.find("_snapshot"), 32u);  // where hosts look for it
    copies.push_back({(fs::path(KELVANE_SNAPSHOT_DIR) / s.name).string(), folder / s.name, s.scale});
  }
  // The README shows the same picture as the scale-1 snapshot.
  copies.push_back({KELVANE_README_PICTURE, copies.front().rendered, 1});
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.committed);
    const Pixels fresh = Load(c.rendered);
    const Pixels committed = Load(c.committed);
    ASSERT_EQ(fresh.width, 260 * c.scale);
    ASSERT_EQ(fresh.height, 820 * c.scale);
    const size_t differing = DifferingSamples(fresh, committed);
    EXPECT_EQ(differing, 0u) << differing << " samples differ. " << kRefresh;
  }
}

// The manual's annotated picture shows the current editor, and its callouts where they were.
TEST(ToolSnapshots, ManualPictureIsUpToDate) {
  std::string png, error;
  ASSERT_TRUE(meter_tool::DrawManualPicture(png, error)) << error;
  const Pixels fresh = Decode(png);
  ASSERT_EQ(fresh.width, meter_tool::kManualPictureWidth * meter_tool::kManualPictureScale);
  ASSERT_EQ(fresh.height, meter_tool::kManualPictureHeight * meter_tool::kManualPictureScale);
  const size_t differing = DifferingSamples(fresh, Load(KELVANE_MANUAL_PICTURE));
  EXPECT_EQ(differing, 0u) << differing << " samples of " << KELVANE_MANUAL_PICTURE << " differ. " << kRefresh;
}

}  // namespace
}  // namespace kelvane::tool_test
