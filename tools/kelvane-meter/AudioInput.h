#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/kelvane-meter/ChannelLayout.h"

namespace kelvane::meter_tool {

// A source of audio: every channel of the file as interleaved 32-bit floats.
class AudioInput {
 public:
  virtual ~AudioInput() = default;

  virtual double SampleRate() const = 0;
  // Every channel of the file; the plug-in gets the first two.
  virtual int Channels() const = 0;
  virtual int64_t Frames() const = 0;
  // A short line for the table heading, e.g. "WAV 24-bit, 2 ch, 44100 Hz".
  virtual std::string Description() const = 0;
  // Where each channel plays, when the file says so; empty otherwise.
  virtual std::vector<Speaker> FileLayout() const { return {}; }
  // Reads up to `frames` frames of all channels, interleaved; returns the frames read.
  // Fewer than asked before the end means a read error.
  virtual int Read(float* interleaved, int frames) = 0;
};

struct OpenResult {
  std::unique_ptr<AudioInput> input;
  std::string error;    // one line, without the program name; empty on success
  std::string warning;  // e.g. how the channels were laid out
};

// Opens a sound file (its name in UTF-8) through libsndfile. Missing files, folders, empty or
// unreadable files, files without audio and files that hold less audio than their header
// declares come back as an error line.
OpenResult OpenAudioFile(const std::string& path);

// Whether a file found in a folder is one to meter, by its extension (case does not matter):
// the formats the build reads.
bool IsSoundFileName(const std::string& path);

// For WAV (RIFF and RF64) and AIFF: a line saying how the audio the header declares differs
// from what the file holds, or empty when they agree (or the format states no length).
std::string DeclaredLengthProblem(const std::string& path);

}  // namespace kelvane::meter_tool
