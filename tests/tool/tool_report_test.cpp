/*
 * Checks the text forms of a set of meter readings: the one-decimal readout, the CSV header and
 * row, and the summary table. Readings are filled in by hand, so no audio is processed and the
 * expected strings can be exact. The table checks include the column padding and the line end, so
 * a change of layout fails them too.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/kelvane-meter/Report.h"

namespace kelvane::meter_tool {
namespace {

// An empty cell after a final comma is dropped by getline, so callers strip the newline and
// compare the number of cells.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, ',')) out.push_back(cell);
  return out;
}

TEST(ToolReport, ReadoutFormattingIsTheEditorsOneDecimal) {
  EXPECT_EQ(FormatReadout(0.0f), "0.0");
  EXPECT_EQ(FormatReadout(-12.34f), "-12.3");
  EXPECT_EQ(FormatReadout(-100.0f), "-100.0");
  EXPECT_EQ(FormatReadout(-0.04f), "-0.0");  // as the readout draws it: minus, 0, point, 0
  EXPECT_EQ(FormatReadout(2.96f), "3.0");
}

TEST(ToolReport, CsvHasATimeColumnAndAllFourteenReadingsInOrder) {
  MeterReadings r;
  // Reading i holds i - 0.5, from -0.5 to 12.5. The values all differ, so swapped columns show up,
  // and halves are exact in float and in decimal text, so the parsed cells can be compared
  // tightly.
  for (int i = 0; i < MeterReadings::kCount; ++i) r[i] = static_cast<float>(i) - 0.5f;
  const auto header = Split(CsvHeader().substr(0, CsvHeader().size() - 1));
  const std::string rowText = CsvRow(1.2, r);
  ASSERT_EQ(rowText.back(), '\n');
  const auto row = Split(rowText.substr(0, rowText.size() - 1));
  ASSERT_EQ(header.size(), 15u);
  ASSERT_EQ(row.size(), 15u);
  EXPECT_EQ(header[0], "time_s");
  EXPECT_EQ(header[1], "peak_l_db");
  EXPECT_EQ(header[4], "max_peak_r_db");
  EXPECT_EQ(header[13], "balance");
  EXPECT_EQ(header[14], "correlation");
  EXPECT_EQ(row[0], "1.2");
  for (int i = 0; i < MeterReadings::kCount; ++i) EXPECT_DOUBLE_EQ(std::stod(row[i + 1]), i - 0.5) << header[i + 1];
}

TEST(ToolReport, TableShowsEachReadingOnce) {
  MeterReadings r;
  r.maxPeakDb[0] = -0.04f;
  r.maxPeakDb[1] = -6.02f;
  r.rmsDb[0] = -100.0f;
  r.balance = -1.0f;
  r.correlation = 0.5f;
  const std::string table = SummaryTable("heading", r);
  // rfind with position 0 can match just at the start, so this means the table begins with the
  // heading.
  EXPECT_EQ(table.rfind("heading\n", 0), 0u);
  EXPECT_NE(table.find("Max peak (dB)        -0.0     -6.0\n"), std::string::npos) << table;
  // The right RMS was never set, so -90.0 is the default of a fresh MeterReadings, distinct from a
  // measured -100.0.
  EXPECT_NE(table.find("RMS (dB)           -100.0    -90.0\n"), std::string::npos) << table;
  EXPECT_NE(table.find("Balance             -1.00\n"), std::string::npos) << table;
  EXPECT_NE(table.find("Correlation         +0.50\n"), std::string::npos) << table;
  // Two decimals would round -0.004 to -0.00; balance must print +0.00 instead, unlike the decibel
  // rows, which keep the minus of -0.0.
  r.balance = -0.004f;
  EXPECT_NE(SummaryTable("h", r).find("Balance             +0.00\n"), std::string::npos);
  for (const char* label : {"Held peak (dB)", "RMS hold (dB)", "Dynamic (dB)"})
    EXPECT_NE(table.find(label), std::string::npos) << label;
}

}  // namespace
}  // namespace kelvane::meter_tool
