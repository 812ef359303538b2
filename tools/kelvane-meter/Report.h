#pragma once

#include <string>

#include "plugin/MeterReadings.h"

namespace kelvane::meter_tool {

// A value as the editor's numeric readouts show it: one decimal.
std::string FormatReadout(float value);

// CSV: a time column and the fourteen readings in their declared order.
std::string CsvHeader();
std::string CsvRow(double seconds, const MeterReadings& readings);

// The summary table of the final readings; `heading` names the source.
std::string SummaryTable(const std::string& heading, const MeterReadings& readings);

}  // namespace kelvane::meter_tool
