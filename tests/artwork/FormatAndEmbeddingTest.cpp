// The committed images: their file format, that the generator reproduces them exactly, and that
// the module's embedded bytes are those files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "resources/EmbeddedImages.h"
#include "tests/artwork/PngFile.h"

namespace kelvane::artwork_test {
namespace {

// Ties a committed file name to its embedded copy and to the pixel layout expected of it. Colour
// type and channel count are separate because the first is checked in the raw header and the
// second in what the decoder reports.
struct ImageCase {
  const char* name;
  const resources::EmbeddedImage* embedded;
  int colourType;  // 2 RGB, 6 RGBA
  int channels;
};

const ImageCase kImages[] = {
    {"KelvaneFaceplate.png", &resources::kFaceplate, 2, 3},
    {"KelvaneFixedScale.png", &resources::kFixedScale, 6, 4},
    {"KelvaneFloatTicks.png", &resources::kFloatTicks, 6, 4},
};

// PNG stores integers most significant byte first, so the bytes 00 00 03 0C give 3 * 256 + 12 =
// 780. The caller must make sure that four bytes exist from `at`.
uint32_t Be32(const std::vector<unsigned char>& d, size_t at) {
  return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | uint32_t(d[at + 3]);
}

TEST(ArtworkFormat, EachImageIsAPlain8BitPngThreeTimesTheEditor) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> png = ReadFile(ImagePath(c.name));
    ASSERT_FALSE(png.empty());
    const std::vector<Chunk> chunks = ParseChunks(png);
    // ParseChunks returns an empty list for a malformed file, so this stops the test before the
    // indexing below. It also rules out ancillary chunks and image data split over several IDATs.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    for (const Chunk& k : chunks) EXPECT_TRUE(k.crcOk) << k.type;

    const std::vector<unsigned char>& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    // The editor is 260 by 820 logical pixels, and three times that is 780 by 2460.
    EXPECT_EQ(Be32(ihdr, 0), 780u);
    EXPECT_EQ(Be32(ihdr, 4), 2460u);
    EXPECT_EQ(ihdr[8], 8) << "bit depth";
    EXPECT_EQ(ihdr[9], c.colourType) << "colour type";
    EXPECT_EQ(ihdr[10], 0) << "compression";
    EXPECT_EQ(ihdr[11], 0) << "filter";
    EXPECT_EQ(ihdr[12], 0) << "interlace";
    EXPECT_TRUE(chunks[2].data.empty());

    Image image;
    // Matching checksums do not show that the compressed data unpacks, so the pixels are decoded
    // as well.
    ASSERT_TRUE(image.Decode(png));
    EXPECT_EQ(image.width, 780);
    EXPECT_EQ(image.height, 2460);
    EXPECT_EQ(image.channels, c.channels);
  }
}

TEST(ArtworkFormat, OverlaysAreTransparentAwayFromTheMiddleScale) {
  for (const char* name : {"KelvaneFixedScale.png", "KelvaneFloatTicks.png"}) {
    SCOPED_TRACE(name);
    const Image& image = Committed(name);
    ASSERT_EQ(image.channels, 4);
    for (int py = 0; py < image.height; ++py)
      for (int px = 0; px < image.width; ++px) {
        const float x = Image::Centre(px), y = Image::Centre(py);
        // Judged at pixel centres: column 239 (79.83) must be clear, while column 240 (80.17) may
        // carry ink.
        const bool middle = x > 80.0f && x < 180.0f && y > 210.0f && y < 686.0f;
        if (!middle) {
          ASSERT_EQ(image.Pixel(px, py).a, 0) << "at " << x << ", " << y;
        }
      }
  }
}

TEST(ArtworkEmbedding, EmbeddedBytesAreTheCommittedFiles) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = ReadFile(ImagePath(c.name));
    EXPECT_STREQ(c.embedded->name, c.name);
    ASSERT_NE(c.embedded->data, nullptr);
    // Has to stop the test on a mismatch, because memcmp below reads file.size() bytes from both
    // sides.
    ASSERT_EQ(size_t(c.embedded->size), file.size());
    EXPECT_EQ(std::memcmp(c.embedded->data, file.data(), file.size()), 0);
  }
}

TEST(ArtworkGenerator, ReproducesTheCommittedImagesByteForByte) {
  // The process id keeps test programs that run at the same time out of each other's output.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvane-artwork-" + std::to_string(getpid()));
  // Process ids are reused, so leftovers go first; an old image must not pass for fresh output.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The quotes keep a path with spaces together as one shell argument.
  const std::string command = std::string("\"") + KELVANE_FACEPLATE_GEN + "\" \"" + dir.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> made = ReadFile((dir / c.name).string());
    const std::vector<unsigned char> committed = ReadFile(ImagePath(c.name));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.size(), committed.size());
    // Compared inside EXPECT_TRUE so that a failure prints the advice, not the contents of two
    // byte vectors.
    EXPECT_TRUE(made == committed) << "run the update-faceplate-images target and commit the result";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvane::artwork_test
