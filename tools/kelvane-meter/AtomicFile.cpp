/*
 * Writes output files through a temporary sibling that is renamed over the target once complete.
 * The temporary name is fixed at construction, Write fills that file and Commit renames it; until
 * a Commit succeeds, the destructor removes whatever is left. PutOutput runs this whole sequence,
 * or writes to the given stream when the path is "-". Failures come back as false with an error
 * line.
 */
#include "tools/kelvane-meter/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/kelvane-meter/Utf8Path.h"

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kelvane::meter_tool {

namespace {

std::string TemporaryName(const std::string& path) {
  // The process id separates concurrent processes and the counter separates objects within one,
  // giving names like out.csv.tmp-4711-0.
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  const long pid = static_cast<long>(_getpid());
#else
  const long pid = static_cast<long>(getpid());
#endif
  // Same folder as the target, so that the rename never crosses file systems.
  return path + ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter++);
}

}  // namespace

// path_ is declared before temporaryPath_ and so initialised first; the name is built from the
// member because the parameter has already been moved from.
AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporaryPath_(TemporaryName(path_)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), temporaryPath_(std::move(other.temporaryPath_)), committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object owns nothing
}

AtomicFile::~AtomicFile() {
  std::error_code ec;
  if (!committed_) std::filesystem::remove(PathFromUtf8(temporaryPath_), ec);
}

bool AtomicFile::Write(const std::string& bytes, std::string& error) {
  std::FILE* file = OpenFileUtf8(temporaryPath_, "wb");
  if (!file) {
    error = path_ + ": cannot write (" + std::strerror(errno) + ")";
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered data, so a full disk may show only here. It is a separate statement
  // so that the file is closed after a short write too.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = path_ + ": cannot write (disk full?)";
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(temporaryPath_), ec);
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string& error) {
#ifdef _WIN32
  const std::wstring from = PathFromUtf8(temporaryPath_).wstring();
  const std::wstring to = PathFromUtf8(path_).wstring();
  // Without the flag Windows refuses to move onto an existing file, whereas POSIX rename replaces
  // it.
  const bool ok = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  const bool ok = std::rename(temporaryPath_.c_str(), path_.c_str()) == 0;
#endif
  if (!ok) {
    error = path_ + ": cannot put the finished file in place";
    return false;
  }
  // Set only after the rename succeeded, so a failed Commit leaves the temporary file to the
  // destructor.
  committed_ = true;
  return true;
}

bool MakeFolder(const std::string& path, std::string& error) {
  std::error_code ec;
  const std::filesystem::path folder = PathFromUtf8(path);
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    error = path + ": cannot create the output folder" + (ec ? " (" + ec.message() + ")" : std::string());
    return false;
  }
  return true;
}

bool PutOutput(const std::string& path, const std::string& bytes, std::FILE* out, std::string& error) {
  if (path == "-") {
    // The flush brings out errors that buffering would otherwise hide until after this returns.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0) return true;
    error = "cannot write to standard output";
    return false;
  }
  AtomicFile file(path);
  // A failed Write skips Commit, so an existing target keeps its old content.
  return file.Write(bytes, error) && file.Commit(error);
}

}  // namespace kelvane::meter_tool
