/*
 * Turns meter figures into text for the terminal table and the CSV. Values pass through a small
 * number formatter first, then Line or CsvRow sets the strings side by side, so rounding and
 * column widths are decided separately. Nothing is kept between calls, and snprintf cuts overlong
 * text to the fixed buffers.
 */
#include "tools/kelvane-meter/Report.h"

#include <cmath>
#include <cstdio>

namespace kelvane::meter_tool {

namespace {

std::string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

std::string FourDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.4f", value);
  return text;
}

std::string Format(bool sign, int decimals, double value) {
  if (!std::isfinite(value)) return value < 0.0 ? "-inf" : "inf";
  char text[64];
  // Anything below half a unit of the last decimal becomes plain 0.0, which drops the minus sign:
  // with two decimals the limit is 0.005, so a signed -0.004 prints as +0.00, while -0.006 prints
  // as -0.01.
  const double shown = std::fabs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
  if (sign)
    std::snprintf(text, sizeof(text), "%+.*f", decimals, shown);
  else
    std::snprintf(text, sizeof(text), "%.*f", decimals, shown);
  return text;
}

}  // namespace

// Formatting matches the readouts exactly: "%.1f" of the float widened to double.
std::string FormatReadout(float value) { return OneDecimal(static_cast<double>(value)); }

std::string Db(double value) { return Format(false, 1, value); }
std::string Db(float value) { return Db(static_cast<double>(value)); }
std::string Signed(double value) { return Format(true, 2, value); }
std::string Signed(float value) { return Signed(static_cast<double>(value)); }

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", seconds);
  return text;
}

std::string Line(const char* label, const std::string& a, const std::string& b) {
  char text[160];
  // An empty b still takes its eight blanks; the loop below trims them.
  std::snprintf(text, sizeof(text), "  %-16s %8s %8s", label, a.c_str(), b.c_str());
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "\n";
}

std::string Line(const char* label, const std::vector<std::string>& figures) {
  char text[64];
  std::snprintf(text, sizeof(text), "  %-16s", label);
  std::string s = text;
  // Pads to nine columns, the width " %8s" gives in the two-figure form: "-12.3" gets four blanks.
  // A figure of nine or more characters still gets one, so neighbours stay apart.
  for (const std::string& f : figures) s += std::string(f.size() < 9 ? 9 - f.size() : 1, ' ') + f;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "\n";
}

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  // Bytes of the form 10xxxxxx continue a character and add nothing: "é", stored as C3 A9, counts
  // 1.
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
  return width;
}

std::string CsvHeader() {
  return "time_s,peak_l_db,peak_r_db,max_peak_l_db,max_peak_r_db,held_peak_l_db,held_peak_r_db,"
         "rms_l_db,rms_r_db,rms_hold_l_db,rms_hold_r_db,dynamic_l_db,dynamic_r_db,balance,correlation\n";
}

std::string CsvRow(double seconds, const MeterReadings& readings) {
  std::string row = OneDecimal(seconds);
  // The index order has to match the names in CsvHeader, since a row carries no labels.
  for (int i = 0; i < MeterReadings::kCount; ++i) row += "," + FourDecimals(static_cast<double>(readings[i]));
  row += '\n';
  return row;
}

std::string SummaryTable(const std::string& heading, const MeterReadings& r) {
  // Uses FormatReadout rather than Db, so -0.04 stays "-0.0" here where Db would give "0.0".
  auto line = [](const char* label, float left, float right) {
    return Line(label, FormatReadout(left), FormatReadout(right));
  };
  // A value that rounds to zero prints as +0.00, not -0.00.
  auto single = [](const char* label, float value) { return Line(label, Signed(value)); };
  std::string out = heading + "\n";
  out += "                       Left    Right\n";
  out += line("Max peak (dB)", r.maxPeakDb[0], r.maxPeakDb[1]);
  out += line("Held peak (dB)", r.heldPeakDb[0], r.heldPeakDb[1]);
  out += line("RMS (dB)", r.rmsDb[0], r.rmsDb[1]);
  out += line("RMS hold (dB)", r.rmsHoldDb[0], r.rmsHoldDb[1]);
  out += line("Dynamic (dB)", r.dynamicDb[0], r.dynamicDb[1]);
  out += single("Balance", r.balance);
  out += single("Correlation", r.correlation);
  return out;
}

}  // namespace kelvane::meter_tool
