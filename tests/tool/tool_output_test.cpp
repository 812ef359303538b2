/*
 * Exercises AtomicFile and MakeFolder on real temporary folders. Bytes that were written must stay
 * invisible under the final name until Commit, and a file destroyed without Commit must leave its
 * folder empty. Failures come back as false with a text in error, which the tests search for a
 * fixed phrase. FileCount counts directory entries, so a stray temporary file fails a test as
 * surely as a wrong result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/tool/SoundFiles.h"
#include "tools/kelvane-meter/AtomicFile.h"

namespace kelvane::meter_tool {
namespace {

using tool_test::ReadText;
using tool_test::TempFolder;

int FileCount(const std::filesystem::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(ToolOutput, FileAppearsOnlyWhenCommittedAndReplacesTheOldOne) {
  TempFolder folder;
  const std::string path = folder / "out.csv";
  { std::ofstream(path) << "old"; }
  std::string error;
  {
    // The inner scope destroys the file before the folder is counted, so its destructor has
    // finished with any temporary by then.
    AtomicFile file(path);
    ASSERT_TRUE(file.Write("new content", error)) << error;
    EXPECT_EQ(ReadText(path), "old");  // nothing visible under the final name yet
    ASSERT_TRUE(file.Commit(error)) << error;
  }
  EXPECT_EQ(ReadText(path), "new content");
  EXPECT_EQ(FileCount(folder.Path()), 1);
}

TEST(ToolOutput, AnAbandonedFileLeavesNothingBehind) {
  TempFolder folder;
  std::string error;
  {
    AtomicFile file(folder / "picture.png");
    ASSERT_TRUE(file.Write("half", error));
  }
  EXPECT_EQ(FileCount(folder.Path()), 0);
}

TEST(ToolOutput, UnwritablePlacesAreReported) {
  TempFolder folder;
  std::string error;
  // The constructor takes no error argument, so a missing parent folder is expected to surface at
  // the first Write.
  AtomicFile file(folder / "no-such-folder/out.csv");
  EXPECT_FALSE(file.Write("x", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

  { std::ofstream(folder / "plain-file") << "x"; }
  EXPECT_FALSE(MakeFolder(folder / "plain-file", error));
  EXPECT_NE(error.find("cannot create the output folder"), std::string::npos) << error;
  EXPECT_TRUE(MakeFolder(folder / "a/b/c", error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "a/b/c"));
}

}  // namespace
}  // namespace kelvane::meter_tool
