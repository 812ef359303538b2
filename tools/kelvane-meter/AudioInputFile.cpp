// Shared checks before a sound file is opened, and the libsndfile reader.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/Utf8Path.h"

#ifdef _WIN32
// sf_wchar_open, for names beyond the ANSI code page.
#include <windows.h>
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

namespace kelvane::meter_tool {

namespace {

// The cases every reader reports the same way.
std::string CheckPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = PathFromUtf8(path);
  const fs::file_status status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return path + ": no such file";
  if (ec) return path + ": cannot read (" + ec.message() + ")";
  if (status.type() == fs::file_type::directory) return path + ": is a folder, not a sound file";
  if (status.type() != fs::file_type::regular) return path + ": not a regular file";
  const auto size = fs::file_size(file, ec);
  if (!ec && size == 0) return path + ": empty file (0 bytes)";
  return {};
}

std::string FormatName(int format) {
  std::string major = "audio";
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: major = "WAV"; break;
    case SF_FORMAT_AIFF: major = "AIFF"; break;
    case SF_FORMAT_FLAC: major = "FLAC"; break;
    case SF_FORMAT_OGG: major = "Ogg"; break;
    default: break;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return major + " 8-bit";
    case SF_FORMAT_PCM_16: return major + " 16-bit";
    case SF_FORMAT_PCM_24: return major + " 24-bit";
    case SF_FORMAT_PCM_32: return major + " 32-bit";
    case SF_FORMAT_FLOAT: return major + " 32-bit float";
    case SF_FORMAT_DOUBLE: return major + " 64-bit float";
    default: return major;
  }
}

class SndfileInput final : public AudioInput {
 public:
  SndfileInput(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndfileInput() override { sf_close(file_); }
  SndfileInput(const SndfileInput&) = delete;
  SndfileInput& operator=(const SndfileInput&) = delete;

  double SampleRate() const override { return static_cast<double>(info_.samplerate); }
  int Channels() const override { return std::min(info_.channels, 2); }
  int64_t Frames() const override { return info_.frames; }
  std::string Description() const override {
    return FormatName(info_.format) + ", " + std::to_string(info_.channels) + " ch, " +
           std::to_string(info_.samplerate) + " Hz";
  }

  int Read(float* left, float* right, int frames) override {
    const auto channels = static_cast<size_t>(info_.channels);
    interleaved_.resize(static_cast<size_t>(frames) * channels);
    const sf_count_t got = sf_readf_float(file_, interleaved_.data(), frames);
    for (sf_count_t i = 0; i < got; ++i) {
      const float* frame = &interleaved_[static_cast<size_t>(i) * channels];
      left[i] = frame[0];
      if (right && channels > 1) right[i] = frame[1];
    }
    return static_cast<int>(got);
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
  std::vector<float> interleaved_;
};

}  // namespace

bool IsSoundFileName(const std::string& path) {
  std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr const char* kExtensions[] = {".wav",  ".wave", ".bwf", ".rf64", ".w64", ".aif", ".aiff", ".aifc",
                                                ".flac", ".ogg",  ".oga", ".opus", ".caf", ".au",  ".snd",  ".mp3"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

OpenResult OpenAudioFile(const std::string& path) {
  if (std::string problem = CheckPath(path); !problem.empty()) return {nullptr, problem, {}};
  SF_INFO info{};
  // A failed open leaves its reason in the library's one global error, so files opened at
  // once take turns.
  static std::mutex openLock;
  std::unique_lock<std::mutex> lock(openLock);
#ifdef _WIN32
  SNDFILE* file = sf_wchar_open(PathFromUtf8(path).c_str(), SFM_READ, &info);
#else
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
#endif
  if (!file) {
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return {nullptr, path + ": not a sound file this tool can read (" + reason + ")", {}};
  }
  lock.unlock();
  // Normalise to the -1..1 range for every integer width, and keep float files as they are.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  auto input = std::make_unique<SndfileInput>(file, info);
  OpenResult result;
  if (info.samplerate <= 0 || info.channels <= 0) {
    result.error = path + ": not a sound file this tool can read (no channels or no sample rate)";
    return result;
  }
  if (info.frames <= 0) {
    result.error = path + ": contains no audio (0 frames)";
    return result;
  }
  if (info.channels > 2)
    result.warning = path + ": " + std::to_string(info.channels) + " channels; metering the first two";
  result.input = std::move(input);
  return result;
}

}  // namespace kelvane::meter_tool
