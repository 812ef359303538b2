#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvane::meter_tool {

// A source of audio for the meter: its first one or two channels as 32-bit floats.
class AudioInput {
 public:
  virtual ~AudioInput() = default;

  virtual double SampleRate() const = 0;
  // 1 (mono) or 2 (stereo): the channels handed to the plug-in.
  virtual int Channels() const = 0;
  virtual int64_t Frames() const = 0;
  // A short line for the table heading, e.g. "WAV 24-bit, 2 ch, 44100 Hz".
  virtual std::string Description() const = 0;
  // Reads up to `frames` frames into left (and right when stereo); returns the frames read.
  // Fewer than asked before the end means a read error.
  virtual int Read(float* left, float* right, int frames) = 0;
};

struct OpenResult {
  std::unique_ptr<AudioInput> input;
  std::string error;    // one line, without the program name; empty on success
  std::string warning;  // e.g. channels beyond the first two are ignored
};

// Opens a sound file (its name in UTF-8) through libsndfile. Missing files, folders, empty or
// unreadable files and files without audio come back as an error line.
OpenResult OpenAudioFile(const std::string& path);

// Whether a file found in a folder is one to meter, by its extension (case does not matter):
// the formats the build reads.
bool IsSoundFileName(const std::string& path);

}  // namespace kelvane::meter_tool
