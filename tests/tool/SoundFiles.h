#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

// Small sound files and folders for the tool's tests, made on the spot.
namespace kelvane::tool_test {

inline constexpr int kRate = 48000;
inline constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A whole text file, as the tool wrote it.
inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("kelvane-tool-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// sample(frame, channel) -> value in -1..1
using SampleFunction = std::function<double(long frame, int channel)>;

inline bool WriteSoundFile(const std::string& path, int format, int channels, int rate, long frames,
                           const SampleFunction& sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<double> data(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (long i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i * channels + c)] = sample(i, c);
  const bool ok = sf_writef_double(file, data.data(), frames) == frames;
  sf_close(file);
  return ok;
}

// A test with a folder of its own for its sound files and the tool's output.
class SoundFolderTest : public ::testing::Test {
 protected:
  // A 32-bit float WAV of `seconds` at kRate; returns its path.
  std::string Make(const std::string& name, int channels, double seconds, const SampleFunction& f) {
    const std::string path = folder / name;
    EXPECT_TRUE(WriteSoundFile(path, kWav, channels, kRate, static_cast<long>(seconds * kRate), f));
    return path;
  }
  TempFolder folder;
  std::string out = folder / "out";
};

inline SampleFunction Sine(double amplitude, double hz, int rate) {
  return [=](long frame, int) {
    return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate);
  };
}

inline SampleFunction LeftOnly(SampleFunction f) {
  return [f](long frame, int channel) { return channel == 0 ? f(frame, channel) : 0.0; };
}

inline SampleFunction Silence() {
  return [](long, int) { return 0.0; };
}

}  // namespace kelvane::tool_test
