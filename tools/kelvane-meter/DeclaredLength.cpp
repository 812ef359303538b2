// The length a WAV or AIFF header declares against the bytes the file holds: a copy cut short
// reads as a shorter file everywhere else, and would pass every check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/kelvane-meter/AudioInput.h"
#include "tools/kelvane-meter/Utf8Path.h"

namespace kelvane::meter_tool {

namespace {

uint64_t Le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// IEEE 754 80-bit extended, as AIFF writes its sample rate.
double Extended(const unsigned char* p) {
  const int exponent = static_cast<int>(Be(p, 2) & 0x7FFF) - 16383 - 63;
  return static_cast<double>(Be(p + 2, 8)) * std::pow(2.0, exponent);
}

std::string Problem(uint64_t declared, uint64_t held, uint64_t frameBytes, double rate) {
  if (declared <= held) return {};
  char text[160];
  if (frameBytes > 0 && rate > 0.0)
    std::snprintf(text, sizeof(text), "truncated: the header declares %.3f s of audio, the file holds %.3f s",
                  static_cast<double>(declared / frameBytes) / rate, static_cast<double>(held / frameBytes) / rate);
  else
    std::snprintf(text, sizeof(text), "truncated: the header declares %llu bytes of audio, the file holds %llu",
                  static_cast<unsigned long long>(declared), static_cast<unsigned long long>(held));
  return text;
}

class Reader {
 public:
  explicit Reader(const std::string& path) : file_(PathFromUtf8(path), std::ios::binary) {
    std::error_code ec;
    size_ = std::filesystem::file_size(PathFromUtf8(path), ec);
    if (ec) size_ = 0;
  }
  bool At(uint64_t offset, unsigned char* bytes, size_t count) {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<size_t>(file_.gcount()) == count;
  }
  uint64_t Size() const { return size_; }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

// Calls `chunk(id, offset, size)` for each chunk after the 12-byte form header, in order, until
// it returns true (found what it looked for) or the chunks end.
template <typename Visit>
void ForEachChunk(Reader& in, bool bigEndian, Visit chunk) {
  unsigned char head[8];
  for (uint64_t at = 12; in.At(at, head, 8);) {
    const uint64_t size = bigEndian ? Be(head + 4, 4) : Le(head + 4, 4);
    if (chunk(std::string(reinterpret_cast<const char*>(head), 4), at, size)) return;
    at += 8 + size + (size & 1);
  }
}

std::string RiffProblem(Reader& in, bool rf64) {
  uint64_t ds64Data = 0, frameBytes = 0;
  double rate = 0.0;
  std::string problem;
  ForEachChunk(in, false, [&](const std::string& id, uint64_t at, uint64_t size) {
    unsigned char body[24];
    if (id == "ds64" && in.At(at + 8, body, 24)) ds64Data = Le(body + 8, 8);
    if (id == "fmt " && in.At(at + 8, body, 16)) {
      rate = static_cast<double>(Le(body + 4, 4));
      frameBytes = Le(body + 12, 2);
    }
    if (id != "data") return false;
    // Recorders that cannot go back write 0 or all ones: no length declared.
    const uint64_t declared = size == 0xFFFFFFFFu && rf64 ? ds64Data : size;
    if (declared != 0 && declared != 0xFFFFFFFFu)
      problem = Problem(declared, in.Size() - std::min(in.Size(), at + 8), frameBytes, rate);
    return true;
  });
  return problem;
}

std::string AiffProblem(Reader& in) {
  uint64_t frames = 0, frameBytes = 0;
  double rate = 0.0;
  std::string problem;
  ForEachChunk(in, true, [&](const std::string& id, uint64_t at, uint64_t size) {
    unsigned char body[18];
    if (id == "COMM" && in.At(at + 8, body, 18)) {
      frames = Be(body + 2, 4);
      frameBytes = Be(body, 2) * ((Be(body + 6, 2) + 7) / 8);
      rate = Extended(body + 8);
    }
    if (id != "SSND" || size < 8 || !in.At(at + 8, body, 8)) return false;
    const uint64_t start = at + 16 + Be(body, 4);
    const uint64_t held = in.Size() - std::min(in.Size(), start);
    // The chunk's size, and the frames the COMM chunk counts, each against what is there.
    problem = Problem(size - 8 - Be(body, 4), held, frameBytes, rate);
    if (problem.empty()) problem = Problem(frames * frameBytes, held, frameBytes, rate);
    return true;
  });
  return problem;
}

}  // namespace

std::string DeclaredLengthProblem(const std::string& path) {
  Reader in(path);
  unsigned char head[12];
  if (!in.At(0, head, 12)) return {};
  const std::string form(reinterpret_cast<const char*>(head), 4), kind(reinterpret_cast<const char*>(head + 8), 4);
  if ((form == "RIFF" || form == "RF64") && kind == "WAVE") return RiffProblem(in, form == "RF64");
  if (form == "FORM" && kind == "AIFF") return AiffProblem(in);
  return {};
}

}  // namespace kelvane::meter_tool
