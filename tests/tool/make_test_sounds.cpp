// make_test_sounds FOLDER: writes the same few seconds of stereo programme in each format the
// two builds of kelvane-meter are compared on (WAV 16/24-bit and float, FLAC, Ogg Vorbis, Opus,
// MP3; and a mono WAV at 44.1 kHz), through libsndfile. The programme has a quiet and a loud passage, channels that
// differ in level and partly in content, and peaks near full scale between samples.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Format {
  const char* name;
  int format;
  int channels = 2;
  int rate = 48000;
};

constexpr Format kFormats[] = {
    {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"mono44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100},
};

// Interleaved: the left channel alone for mono.
std::vector<float> Programme(int rate, int channels, int seconds) {
  const size_t frames = static_cast<size_t>(rate) * static_cast<size_t>(seconds);
  const auto width = static_cast<size_t>(channels);
  std::vector<float> samples(frames * width);
  uint32_t noise = 12345;
  const double twoPi = 2.0 * std::numbers::pi;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double n = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    // Quiet for the first second, then loud; a tone a quarter-sample off its peaks.
    const double level = t < 1.0 ? 0.05 : 0.45;
    const double common = std::sin(twoPi * 997.0 * t) + 0.5 * std::sin(twoPi * 220.0 * t + 0.3);
    samples[width * i] = static_cast<float>(level * (common + 0.3 * n));
    if (channels > 1)
      samples[width * i + 1] = static_cast<float>(0.6 * level * (common + 0.8 * std::sin(twoPi * 3311.0 * t)));
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_sounds FOLDER\n");
    return 2;
  }
  constexpr int kSeconds = 4;
  for (const Format& f : kFormats) {
    const std::vector<float> samples = Programme(f.rate, f.channels, kSeconds);
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = f.channels;
    info.format = f.format;
    const std::string path = std::string(argv[1]) + "/" + f.name;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
      std::fprintf(stderr, "make_test_sounds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
      return 1;
    }
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(f.channels));
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    if (sf_close(file) != 0 || !ok) {
      std::fprintf(stderr, "make_test_sounds: %s: cannot write\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
