// A small RIFF/WAVE reader for builds without libsndfile (the Windows build).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/kelvane-meter/AudioInput.h"

namespace kelvane::meter_tool {

namespace {

// Opens RIFF/WAVE files and hands out their samples as interleaved floats, whatever width they are
// stored in. OpenWaveFile walks the chunks in file order, keeps the format fields and stops at the
// data chunk with the file standing on its first byte. It then builds a WaveInput, which reads
// forward from that position. Sample formats the decoder has no branch for are refused before a
// WaveInput exists, so decoding itself reports no errors.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Building the value byte by byte makes it independent of the host's byte order and of how p is
// aligned.
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

class WaveInput final : public AudioInput {
 public:
  // Takes ownership of file, which must already stand at the first sample. bits must be a whole
  // number of bytes, so 24 becomes 3.
  WaveInput(std::FILE* file, uint16_t format, int channels, int bits, double rate, int64_t frames,
            std::vector<Speaker> layout)
      : file_(file),
        format_(format),
        channels_(channels),
        bytes_(bits / 8),
        rate_(rate),
        frames_(frames),
        layout_(std::move(layout)) {}
  ~WaveInput() override { std::fclose(file_); }
  WaveInput(const WaveInput&) = delete;
  WaveInput& operator=(const WaveInput&) = delete;

  double SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  std::vector<Speaker> FileLayout() const override { return layout_; }
  int64_t Frames() const override { return frames_; }
  std::string Description() const override {
    const std::string kind =
        format_ == kFormatFloat ? std::to_string(bytes_ * 8) + "-bit float" : std::to_string(bytes_ * 8) + "-bit";
    return "WAV " + kind + ", " + std::to_string(channels_) + " ch, " + std::to_string(static_cast<long>(rate_)) +
           " Hz";
  }

  // Returns the frames delivered, fewer than asked near the end and 0 after it. The clamp keeps
  // chunks stored behind the audio from being read as samples: at position 900 of 1000, a request
  // for 512 becomes 100.
  int Read(float* interleaved, int frames) override {
    const int64_t left_over = frames_ - position_;
    if (frames > left_over) frames = static_cast<int>(left_over);
    const size_t frameBytes = static_cast<size_t>(channels_) * static_cast<size_t>(bytes_);
    raw_.resize(static_cast<size_t>(frames) * frameBytes);
    // Reading in frame-sized items means that a frame cut short by the end of the file is not
    // counted.
    const size_t got = frames > 0 ? std::fread(raw_.data(), frameBytes, static_cast<size_t>(frames), file_) : 0;
    for (size_t i = 0; i < got * static_cast<size_t>(channels_); ++i)
      interleaved[i] = Sample(&raw_[i * static_cast<size_t>(bytes_)]);
    position_ += static_cast<int64_t>(got);
    return static_cast<int>(got);
  }

 private:
  float Sample(const unsigned char* p) const {
    if (format_ == kFormatFloat) {
      if (bytes_ == 4) {
        const uint32_t bits = Le32(p);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
      }
      const uint64_t bits = uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
      double value;
      std::memcpy(&value, &bits, 8);
      return static_cast<float>(value);
    }
    switch (bytes_) {
      // 8-bit WAV samples are unsigned around 128, so 0 gives -1.0 and 128 gives 0.0.
      case 1: return static_cast<float>(int(p[0]) - 128) / 128.0f;
      case 2: return static_cast<float>(static_cast<int16_t>(Le16(p))) / 32768.0f;
      case 3: {
        // The three bytes go into the top of the word so that the sample's sign bit becomes the
        // int32_t sign bit. 0x800000 turns into 0x80000000, which the 32-bit divisor maps to -1.0.
        const int32_t value = static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        return static_cast<float>(static_cast<double>(value) / 2147483648.0);
      }
      default: return static_cast<float>(static_cast<double>(static_cast<int32_t>(Le32(p))) / 2147483648.0);
    }
  }

  std::FILE* file_;
  uint16_t format_;
  int channels_;
  int bytes_;
  double rate_;
  int64_t frames_;
  std::vector<Speaker> layout_;
  // Counted in frames, not bytes or single samples.
  int64_t position_ = 0;
  std::vector<unsigned char> raw_;
};

}  // namespace

OpenResult OpenWaveFile(const std::string& path) {
  const std::string unreadable = path + ": not a sound file this tool can read";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {nullptr, path + ": cannot open", {}};
  // Closes the file, so it may be used only until a WaveInput owns the handle.
  auto fail = [&](const std::string& why) {
    std::fclose(file);
    return OpenResult{nullptr, unreadable + " (" + why + ")", {}};
  };
  unsigned char header[12];
  if (std::fread(header, 1, 12, file) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return fail("this build reads WAV files only");

  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, mask = 0;
  bool haveFormat = false;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, file) != 8) return fail(haveFormat ? "no data chunk" : "no format chunk");
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > 1024) return fail("bad format chunk");
      unsigned char fmt[1024];
      if (std::fread(fmt, 1, size, file) != size) return fail("truncated format chunk");
      // Chunks are padded to an even length and the size leaves the pad byte out: 17 bytes occupy
      // 18.
      if (size & 1) std::fgetc(file);
      format = Le16(fmt);
      channels = Le16(fmt + 2);
      rate = Le32(fmt + 4);
      bits = Le16(fmt + 14);
      // The real sample code replaces the extensible one, so the checks at the data chunk see
      // plain PCM or float. A shorter extensible chunk keeps 0xFFFE and is refused there.
      if (format == kFormatExtensible && size >= 40) {
        mask = Le32(fmt + 20);
        format = Le16(fmt + 24);  // the sub-format GUID starts with the code
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return fail("data before format");
      const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool flt = format == kFormatFloat && (bits == 32 || bits == 64);
      if (!pcm && !flt)
        return fail("unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits) + " bits");
      if (channels == 0 || rate == 0) return fail("no channels or no sample rate");
      // A size of all ones (a recorder that could not go back) reads what is there; a larger
      // size than the file holds was refused before.
      const long start = std::ftell(file);
      std::fseek(file, 0, SEEK_END);
      const long end = std::ftell(file);
      std::fseek(file, start, SEEK_SET);
      const int64_t available = end > start ? static_cast<int64_t>(end - start) : 0;
      const int64_t bytes = std::min<int64_t>(size, available);
      // Rounds down to whole frames: 1003 bytes of 16-bit stereo give 250 frames. The checks above
      // keep the divisor from being zero.
      const int64_t frames = bytes / (int64_t(channels) * (bits / 8));
      if (frames <= 0) {
        std::fclose(file);
        return {nullptr, path + ": contains no audio (0 frames)", {}};
      }
      OpenResult result;
      result.input = std::make_unique<WaveInput>(file, format, channels, bits, static_cast<double>(rate), frames,
                                                 SpeakersFromWaveMask(mask, channels));
      return result;
    } else {
      if (std::fseek(file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return fail("truncated chunk");
    }
  }
}

}  // namespace kelvane::meter_tool
