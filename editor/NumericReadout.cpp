#include "editor/NumericReadout.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kelvane {
namespace {

// Segment bits: 0x01 top, 0x02 upper right, 0x04 lower right, 0x08 bottom,
// 0x10 lower left, 0x20 upper left, 0x40 middle.
constexpr unsigned char kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

constexpr float kMaxCell = 6.8f;
constexpr float kCellGap = 0.5f;

int FormatSlowly(float value, char (&text)[kReadoutTextCapacity]) {
  char wide[64];  // the longest float in fixed notation with one decimal is 42 characters
  const auto result = std::to_chars(wide, wide + sizeof wide, static_cast<double>(value), std::chars_format::fixed, 1);
  int n = result.ec == std::errc{} ? static_cast<int>(result.ptr - wide) : 0;
  if (n > kReadoutTextCapacity - 1) n = kReadoutTextCapacity - 1;
  std::memcpy(text, wide, static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

}  // namespace

// A float times ten is exact in a double, so rounding that half to even gives the tenths
// exactly as the general conversion does, which is left for the values no meter shows.
int FormatReadoutText(float value, char (&text)[kReadoutTextCapacity]) {
  const double tenths = static_cast<double>(value) * 10.0;
  if (!(std::fabs(tenths) < 1e15)) return FormatSlowly(value, text);
  const double magnitude = std::fabs(tenths);
  uint64_t digits = static_cast<uint64_t>(magnitude);           // floor: non-negative
  const double rest = magnitude - static_cast<double>(digits);  // exact below 2^52
  if (rest > 0.5 || (rest == 0.5 && (digits & 1u) != 0)) ++digits;
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  } while (digits != 0 || count < 2);  // at least "0.d"
  int n = 0;
  if (std::signbit(value)) text[n++] = '-';
  while (count > 1) text[n++] = reversed[--count];
  text[n++] = '.';
  text[n++] = reversed[0];
  text[n] = '\0';
  return n;
}

void DrawNumericReadout(IGraphics& g, float value, float x, float y, float width, const IColor& color) {
  char text[kReadoutTextCapacity];
  const int n = FormatReadoutText(value, text);
  if (n == 0) return;

  const float count = static_cast<float>(n);
  const float gap = static_cast<float>(n - 1) * kCellGap;
  float cell = (width - gap) / count;
  if (cell > kMaxCell) cell = kMaxCell;
  const float total = cell * count + gap;
  float cx = (width - total) * 0.5f + x;

  const float topRow = y + 1.0f;
  const float middleRow = y + 6.0f;
  const float bottomRow = y + 11.0f;

  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const float left = cx + 1.3f;
      const float right = (cx + cell) - 1.3f;
      // From and to of each segment, in bit order.
      const float segments[7][4] = {
          {left, topRow, right, topRow},       {right, topRow, right, middleRow},  {right, middleRow, right, bottomRow},
          {left, bottomRow, right, bottomRow}, {left, middleRow, left, bottomRow}, {left, topRow, left, middleRow},
          {left, middleRow, right, middleRow},
      };
      const unsigned code = kDigitSegments[c - '0'];
      for (int bit = 0; bit < 7; ++bit) {
        if (code & (1u << bit)) {
          const float* s = segments[bit];
          g.DrawLine(color, s[0], s[1], s[2], s[3], nullptr, 1.18f);
        }
      }
    } else if (c == '-') {
      g.DrawLine(color, cx + 1.0f, middleRow, (cx + cell) - 1.0f, middleRow, nullptr, 1.1f);
    } else if (c == '.') {
      const float px = cx + cell * 0.5f;
      g.FillRect(color, {px, y + 10.0f, px + 1.4f, (y + 10.0f) + 1.4f});
    }
    cx += cell + kCellGap;
  }
}

}  // namespace kelvane
