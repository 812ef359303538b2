/*
 * Checks the tool's input layer by opening sound files and the built-in demonstration programme
 * and looking at what they deliver. The file tests write their inputs into a temporary folder and
 * open them by path. They then either drain the returned input and compare it with the function
 * that generated it, or examine the error text alone. The programme test drains two separately
 * made programmes, compares them sample by sample, and then measures the peaks within each
 * passage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "tests/tool/SoundFiles.h"
#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/DemoProgramme.h"

namespace kelvane::meter_tool {
namespace {

using tool_test::TempFolder;
using tool_test::WriteSoundFile;

// Every channel of the input, one vector each.
using Channels = std::vector<std::vector<float>>;

// Read counts frames, while the buffer holds interleaved samples, so sample i belongs to channel i
// % channels. A count below the block size ends the loop: 2500 frames at block 999 arrive as 999,
// 999 and 502. A length that is an exact multiple of the block needs one more read, returning 0,
// to finish.
Channels ReadAll(AudioInput& input, int block = 1000) {
  const auto channels = static_cast<size_t>(input.Channels());
  Channels out(channels);
  std::vector<float> frames(static_cast<size_t>(block) * channels);
  for (;;) {
    const int got = input.Read(frames.data(), block);
    for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i) out[i % channels].push_back(frames[i]);
    if (got < block) return out;
  }
}

// A different, recognisable value in each channel.
double Ramp(long frame, int channel) { return (channel + 1) * 0.1 * std::sin(0.01 * static_cast<double>(frame)); }

struct FormatCase {
  const char* name;
  int format;
  int channels;
  int rate;
  double tolerance;
  const char* description;
};

// The integer tolerances follow the step size of the stored format: one step of 1/32768 at 16 bits
// and of 1/128 at 8 bits. At 24 bits a step is about 1.2e-7, so 1e-6 leaves room for roughly
// eight.
const FormatCase kFormats[] = {
    {"wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0 / 32768, "WAV 16-bit, 2 ch, 44100 Hz"},
    {"wav24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 96000, 1e-6, "WAV 24-bit, 1 ch, 96000 Hz"},
    {"wavf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 1e-7, "WAV 32-bit float, 2 ch, 48000 Hz"},
    {"wav8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 8000, 1.0 / 128, "WAV 8-bit, 2 ch, 8000 Hz"},
    {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, 1e-6, "AIFF 24-bit, 2 ch, 22050 Hz"},
    {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 1.0 / 32768, "FLAC 16-bit, 1 ch, 44100 Hz"},
    {"quad.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 48000, 1.0 / 32768, "WAV 16-bit, 4 ch, 48000 Hz"},
};

TEST(ToolInput, ReadsEveryChannelOfEachFormatAtItsOwnRate) {
  TempFolder folder;
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    const long frames = 2500;
    ASSERT_TRUE(WriteSoundFile(folder / c.name, c.format, c.channels, c.rate, frames, Ramp));
    OpenResult opened = OpenAudioFile(folder / c.name);
    ASSERT_EQ(opened.error, "");
    ASSERT_TRUE(opened.input);
    EXPECT_EQ(opened.warning, "");
    AudioInput& input = *opened.input;
    EXPECT_EQ(input.SampleRate(), c.rate);
    EXPECT_EQ(input.Channels(), c.channels);
    EXPECT_EQ(input.Frames(), frames);
    EXPECT_EQ(input.Description(), c.description);
    // 999 does not divide 2500, so the last block is a partial one.
    const Channels read = ReadAll(input, 999);
    ASSERT_EQ(read.size(), static_cast<size_t>(c.channels));
    for (int channel = 0; channel < c.channels; ++channel) {
      ASSERT_EQ(read[static_cast<size_t>(channel)].size(), static_cast<size_t>(frames));
      // Every 97th frame is compared, 26 per channel; the size check above keeps these indices in
      // range.
      for (long i = 0; i < frames; i += 97)
        EXPECT_NEAR(read[static_cast<size_t>(channel)][static_cast<size_t>(i)], Ramp(i, channel), c.tolerance) << i;
    }
  }
}

TEST(ToolInput, BadInputGetsOneClearLine) {
  TempFolder folder;
  { std::ofstream(folder / "empty.wav"); }
  { std::ofstream(folder / "notes.txt") << "these are not samples\n"; }
  ASSERT_TRUE(
      WriteSoundFile(folder / "noframes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0, tool_test::Silence()));
  // A directory whose name ends like a sound file's, so the extension alone cannot decide the
  // outcome.
  std::filesystem::create_directories(folder / "folder.wav");
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {folder / "missing.wav", ": no such file"},
      {folder / "folder.wav", ": is a folder, not a sound file"},
      {folder / "empty.wav", ": empty file (0 bytes)"},
      {folder / "noframes.wav", ": contains no audio (0 frames)"},
      {folder / "notes.txt", ": not a sound file this tool can read"},
  };
  for (const Case& c : cases) {
    const OpenResult r = OpenAudioFile(c.path);
    EXPECT_FALSE(r.input) << c.path;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: the message must begin with the path, and more text may follow.
    EXPECT_EQ(r.error.rfind(c.path + c.message, 0), 0u) << "got: " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

TEST(ToolInput, DemonstrationProgrammeHasItsPassagesInOrder) {
  const auto& passages = DemoPassages();
  ASSERT_EQ(passages.size(), 6u);
  EXPECT_EQ(passages.front().startSeconds, 0.0);
  // Exact equality means that passages neither overlap nor leave a gap.
  for (size_t i = 1; i < passages.size(); ++i) EXPECT_EQ(passages[i].startSeconds, passages[i - 1].endSeconds);
  EXPECT_STREQ(passages.back().title, "silence");

  auto demo = MakeDemoProgramme();
  EXPECT_EQ(demo->SampleRate(), 48000.0);
  EXPECT_EQ(demo->Channels(), 2);
  EXPECT_NEAR(static_cast<double>(demo->Frames()) / 48000.0, 20.0, 1.0);
  const Channels a = ReadAll(*demo, 4096);
  // The temporary programme lives until the end of this statement, and ReadAll returns its own
  // copy of the samples.
  const Channels b = ReadAll(*MakeDemoProgramme(), 333);
  ASSERT_EQ(a[0].size(), static_cast<size_t>(demo->Frames()));
  EXPECT_EQ(a[0], b[0]);  // the same programme every time, whatever the block size
  EXPECT_EQ(a[1], b[1]);

  // Both ends of a passage are turned into frames by the same truncation and the end is exclusive,
  // so a frame on a shared boundary counts only for the later passage.
  auto at = [&](double seconds) { return static_cast<size_t>(seconds * 48000.0); };
  auto peak = [&](const std::vector<float>& v, double from, double to) {
    float m = 0.0f;
    for (size_t i = at(from); i < at(to); ++i) m = std::max(m, std::fabs(v[i]));
    return m;
  };
  for (const auto& p : passages) {
    SCOPED_TRACE(p.title);
    const float left = peak(a[0], p.startSeconds, p.endSeconds), right = peak(a[1], p.startSeconds, p.endSeconds);
    const std::string title = p.title;
    if (title.find("left only") != std::string::npos) {
      EXPECT_GT(left, 0.4f);
      EXPECT_EQ(right, 0.0f);
    } else if (title == "silence") {
      // Peaks are never negative, so the sum is zero only when both channels are.
      EXPECT_EQ(left + right, 0.0f);
    } else if (title.find("out of phase") != std::string::npos) {
      for (size_t i = at(p.startSeconds); i < at(p.endSeconds); i += 101) ASSERT_EQ(a[1][i], -a[0][i]);
    } else {
      EXPECT_GT(left, 0.005f);
      EXPECT_GT(right, 0.005f);
      EXPECT_LE(left, 1.0f);
    }
  }
}

}  // namespace
}  // namespace kelvane::meter_tool
