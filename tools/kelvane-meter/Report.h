#pragma once

#include <string>
#include <vector>

#include "plugin/MeterReadings.h"

namespace kelvane::meter_tool {

// A value as the editor's numeric readouts show it: one decimal.
std::string FormatReadout(float value);

// Decibels with one decimal, and signed figures (balance, correlation) with two. A value that
// rounds to zero prints without a minus sign; minus infinity (the loudness of silence) as "-inf".
std::string Db(double value);
std::string Db(float value);
std::string Signed(double value);
std::string Signed(float value);

// Seconds as short as they go: "%g".
std::string Seconds(double seconds);

// A labelled line of one or two figures in the summary table's columns, without trailing blanks.
std::string Line(const char* label, const std::string& a, const std::string& b = {});
// The same with any number of figures, one column each.
std::string Line(const char* label, const std::vector<std::string>& figures);

// The columns a text takes on a terminal: its UTF-8 characters.
size_t DisplayWidth(const std::string& text);

// CSV: a time column and the fourteen readings in their declared order.
std::string CsvHeader();
std::string CsvRow(double seconds, const MeterReadings& readings);

// The summary table of the final readings; `heading` names the source.
std::string SummaryTable(const std::string& heading, const MeterReadings& readings);

}  // namespace kelvane::meter_tool
