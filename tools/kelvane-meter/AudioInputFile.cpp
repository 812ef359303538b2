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
// Has an effect only when defined ahead of the sndfile.h include.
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
  // status follows symbolic links, so a link to a sound file passes as a regular file.
  const fs::file_status status = fs::status(file, ec);
  // Tested before ec, because a missing file can set ec as well and would then get the vaguer
  // message below.
  if (status.type() == fs::file_type::not_found) return path + ": no such file";
  if (ec) return path + ": cannot read (" + ec.message() + ")";
  if (status.type() == fs::file_type::directory) return path + ": is a folder, not a sound file";
  if (status.type() != fs::file_type::regular) return path + ": not a regular file";
  const auto size = fs::file_size(file, ec);
  // A failed size query is not reported here; the path simply goes on to the later checks.
  if (!ec && size == 0) return path + ": empty file (0 bytes)";
  return {};
}

std::string FormatName(int format) {
  std::string major = "audio";
  // libsndfile packs container and encoding into one integer, and each mask picks out one of them.
  // A container not listed keeps the word "audio", so 24-bit CAF reads "audio 24-bit"; an encoding
  // not listed adds nothing, so Vorbis reads just "Ogg".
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

// Rear and side places share the two surround values, so a file with both pairs yields
// LeftSurround and RightSurround twice. Places without a counterpart become Other, which keeps one
// entry per channel.
Speaker FromSndfile(int place) {
  switch (place) {
    case SF_CHANNEL_MAP_MONO: return Speaker::Mono;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::Left;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::Right;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return Speaker::Centre;
    case SF_CHANNEL_MAP_LFE: return Speaker::Lfe;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::LeftSurround;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::RightSurround;
    default: return Speaker::Other;
  }
}

// Owns the open handle and closes it on destruction, hence no copying: two owners would close it
// twice.
class SndfileInput final : public AudioInput {
 public:
  SndfileInput(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {
    std::vector<int> map(static_cast<size_t>(info.channels));
    // The command takes the size in bytes, not entries. When the file carries no channel map it
    // does not return SF_TRUE, and layout_ stays empty to say that the places are unknown.
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
      for (int place : map) layout_.push_back(FromSndfile(place));
  }
  ~SndfileInput() override { sf_close(file_); }
  SndfileInput(const SndfileInput&) = delete;
  SndfileInput& operator=(const SndfileInput&) = delete;

  double SampleRate() const override { return static_cast<double>(info_.samplerate); }
  int Channels() const override { return info_.channels; }
  int64_t Frames() const override { return info_.frames; }
  std::string Description() const override {
    return FormatName(info_.format) + ", " + std::to_string(info_.channels) + " ch, " +
           std::to_string(info_.samplerate) + " Hz";
  }
  std::vector<Speaker> FileLayout() const override { return layout_; }
  int Read(float* interleaved, int frames) override {
    // The readf call counts frames, not samples, so the buffer needs room for frames times
    // channels: 512 frames of 6 channels take 3072 floats.
    return static_cast<int>(sf_readf_float(file_, interleaved, frames));
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
  std::vector<Speaker> layout_;
};

}  // namespace

bool IsSoundFileName(const std::string& path) {
  // Only the last extension counts, dot included: "take.1.WAV" gives ".WAV", lowered to ".wav"
  // below. A name without an extension gives an empty string, which matches no entry.
  std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
  // The cast matters because tolower is undefined for negative values, which UTF-8 bytes above
  // 0x7F have where char is signed.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr const char* kExtensions[] = {".wav",  ".wave", ".bwf", ".rf64", ".w64", ".aif", ".aiff", ".aifc",
                                                ".flac", ".ogg",  ".oga", ".opus", ".caf", ".au",  ".snd",  ".mp3"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

OpenResult OpenAudioFile(const std::string& path) {
  // The checks run from cheap to costly, and the first problem found is returned with a null
  // input, so a failing path gets one specific line before libsndfile touches the file.
  if (std::string problem = CheckPath(path); !problem.empty()) return {nullptr, problem, {}};
  if (std::string problem = DeclaredLengthProblem(path); !problem.empty()) return {nullptr, path + ": " + problem, {}};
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
    // Null asks for the global error rather than that of a handle. The text is copied while the
    // lock is still held, as another thread's open could replace it.
    std::string reason = sf_strerror(nullptr);
    // The reason goes inside brackets, so its closing full stop is dropped.
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return {nullptr, path + ": not a sound file this tool can read (" + reason + ")", {}};
  }
  // Once a handle exists, its errors are kept with it, so the remaining work can run in parallel
  // with other opens.
  lock.unlock();
  // Normalise to the -1..1 range for every integer width, and keep float files as they are.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  // The handle gets its owner before the checks below, so their early returns close the file
  // through the destructor.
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
  // The input is handed over only once every check has passed; until then result.input stays null
  // beside the error.
  result.input = std::move(input);
  return result;
}

}  // namespace kelvane::meter_tool
