#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kelvane-meter/Run.h"

namespace kelvane::tool_test {

// One run of the tool in this process, with what it printed.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;

  // The two numbers of a line of the final table such as "RMS (dB)", or one for "Balance".
  std::vector<double> Row(const std::string& label) const {
    std::vector<double> values;
    const auto at = out.rfind("  " + label + " ");
    if (at == std::string::npos) return values;
    std::istringstream line(out.substr(at + 2 + label.size(), out.find('\n', at) - at - 2 - label.size()));
    double v;
    while (line >> v) values.push_back(v);
    return values;
  }
  // The texts of a line of the final table, as printed, or of the first table after `heading`.
  std::vector<std::string> Texts(const std::string& label, const std::string& heading = {}) const {
    std::vector<std::string> texts;
    const auto start = out.find(heading);
    if (heading.size() && start == std::string::npos) return texts;
    const auto at = heading.empty() ? out.rfind("  " + label + " ") : out.find("  " + label + " ", start);
    if (at == std::string::npos) return texts;
    std::istringstream line(out.substr(at + 2 + label.size(), out.find('\n', at) - at - 2 - label.size()));
    std::string t;
    while (line >> t) texts.push_back(t);
    return texts;
  }
};

inline std::string ReadBack(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

inline RunResult RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvane-meter");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.exitCode = meter_tool::Run(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = ReadBack(out);
  r.err = ReadBack(err);
  return r;
}

}  // namespace kelvane::tool_test
