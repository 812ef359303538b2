// Writes a short stereo test file for the Windows run of kelvane-meter, byte by byte, so that
// the file does not come from the library that reads it: 0.5 s at 44.1 kHz, 32-bit float, a
// full-scale 1 kHz sine on the left and the same sine at half amplitude (-6.0 dB) on the right.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace {

void Le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Le16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_wave FILE\n");
    return 2;
  }
  constexpr uint32_t kRate = 44100, kFrames = kRate / 2, kChannels = 2;
  constexpr uint32_t kDataBytes = kFrames * kChannels * 4;
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  Le32(header + 4, 36 + kDataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Le32(header + 16, 16);
  Le16(header + 20, 3);  // IEEE float
  Le16(header + 22, kChannels);
  Le32(header + 24, kRate);
  Le32(header + 28, kRate * kChannels * 4);
  Le16(header + 32, kChannels * 4);
  Le16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  Le32(header + 40, kDataBytes);
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) return 1;
  bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
  for (uint32_t i = 0; i < kFrames && ok; ++i) {
    // A quarter-period offset puts the first sample on the crest, so the peak is exactly 1.
    const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate + std::numbers::pi / 2;
    const float frame[2] = {static_cast<float>(std::sin(phase)), static_cast<float>(0.5 * std::sin(phase))};
    unsigned char bytes[8];
    for (int c = 0; c < 2; ++c) {
      uint32_t bits;
      std::memcpy(&bits, &frame[c], 4);
      Le32(bytes + 4 * c, bits);
    }
    ok = std::fwrite(bytes, 1, 8, file) == 8;
  }
  return std::fclose(file) == 0 && ok ? 0 : 1;
}
