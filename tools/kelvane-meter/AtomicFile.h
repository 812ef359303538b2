#pragma once

#include <cstdio>
#include <string>

namespace kelvane::meter_tool {

// An output file that appears complete or not at all: everything is written to a
// temporary name in the same folder, and Commit renames it into place. A file that is
// never committed is removed when the object goes.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Path() const { return path_; }
  // Where the content goes until Commit.
  const std::string& TemporaryPath() const { return temporaryPath_; }

  // Replaces the temporary file's content; false (with `error` set) when it cannot be written.
  bool Write(const std::string& bytes, std::string& error);
  // Renames the temporary file to the final name, replacing an existing file.
  bool Commit(std::string& error);

 private:
  std::string path_;
  std::string temporaryPath_;
  bool committed_ = false;
};

// Creates a folder and its parents when missing; false with `error` set on failure.
bool MakeFolder(const std::string& path, std::string& error);

// A whole output: to `out` when the path is "-", else through an AtomicFile.
bool PutOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error);

}  // namespace kelvane::meter_tool
