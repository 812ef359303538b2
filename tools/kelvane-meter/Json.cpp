#include "tools/kelvane-meter/Json.h"

#include <cmath>
#include <cstdio>

#include "plugin/KelvaneMeterIdentity.h"

namespace kelvane::meter_tool {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string Number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", value);
  // Trailing zeros say nothing.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string Number(float value) { return Number(static_cast<double>(value)); }
std::string Pair(double left, double right) { return "[" + Number(left) + ", " + Number(right) + "]"; }
std::string Pair(float left, float right) { return Pair(static_cast<double>(left), static_cast<double>(right)); }

// A JSON object written member by member, with two spaces of indent per level.
class Object {
 public:
  explicit Object(int level) : level_(level) {}
  Object& Add(const std::string& key, const std::string& raw) {
    text_ += (text_.empty() ? "{\n" : ",\n") + std::string(static_cast<size_t>(level_ + 1) * 2, ' ') + Quote(key) +
             ": " + raw;
    return *this;
  }
  std::string Done() const {
    return text_.empty() ? "{}" : text_ + "\n" + std::string(static_cast<size_t>(level_) * 2, ' ') + "}";
  }

 private:
  int level_;
  std::string text_;
};

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string FileObject(const FileReport& r) {
  Object file(2);
  file.Add("input", r.job.input.empty() ? "null" : Quote(r.job.input));
  file.Add("status", Quote(StatusName(r.status)));
  file.Add("error", r.error.empty() ? "null" : Quote(r.error));
  std::string warnings = "[";
  for (size_t i = 0; i < r.warnings.size(); ++i) warnings += (i ? ", " : "") + Quote(r.warnings[i]);
  file.Add("warnings", warnings + "]");
  if (r.status != kExitOk) return file.Done();
  file.Add("format", Quote(r.description));
  file.Add("sample_rate_hz", Number(r.sampleRate));
  file.Add("channels", std::to_string(r.channels));
  file.Add("frames", std::to_string(r.frames));
  file.Add("duration_s", Number(r.Duration()));

  const MeterReadings& m = r.final;
  Object meter(3);
  meter.Add("max_peak_db", Pair(m.maxPeakDb[0], m.maxPeakDb[1]))
      .Add("held_peak_db", Pair(m.heldPeakDb[0], m.heldPeakDb[1]))
      .Add("rms_db", Pair(m.rmsDb[0], m.rmsDb[1]))
      .Add("rms_hold_db", Pair(m.rmsHoldDb[0], m.rmsHoldDb[1]))
      .Add("dynamic_db", Pair(m.dynamicDb[0], m.dynamicDb[1]))
      .Add("balance", Number(m.balance))
      .Add("correlation", Number(m.correlation))
      .Add("had_signal", Bool(r.hadSignal))
      .Add("balance_min", r.hadSignal ? Number(r.balanceMin) : "null")
      .Add("balance_max", r.hadSignal ? Number(r.balanceMax) : "null")
      .Add("correlation_min", r.hadSignal ? Number(r.correlationMin) : "null")
      .Add("correlation_max", r.hadSignal ? Number(r.correlationMax) : "null");
  file.Add("meter", meter.Done());

  if (r.loudness.measured) {
    const LoudnessFigures& l = r.loudness;
    Object loudness(3);
    loudness.Add("integrated_lufs", Number(l.integratedLufs))
        .Add("range_lu", Number(l.rangeLu))
        .Add("max_short_term_lufs", Number(l.maxShortTermLufs))
        .Add("max_momentary_lufs", Number(l.maxMomentaryLufs))
        .Add("true_peak_dbtp", Pair(l.truePeakDb[0], l.truePeakDb[1]));
    file.Add("loudness", loudness.Done());
  } else {
    file.Add("loudness", "null");
  }

  Object checks(3);
  for (const CheckResult& c : r.checks) {
    Object check(4);
    check.Add("limit", Number(c.limit));
    if (c.name == "target-lufs") check.Add("tolerance", Number(c.tolerance));
    check.Add("value", Number(c.value)).Add("pass", Bool(c.pass));
    checks.Add(c.name, check.Done());
  }
  file.Add("checks", checks.Done());
  file.Add("pass", Bool(r.PassedChecks()));

  std::string outputs = "[";
  for (size_t i = 0; i < r.written.size(); ++i) {
    Object output(4);
    output.Add("kind", Quote(r.written[i].kind)).Add("path", Quote(r.written[i].path));
    outputs += std::string(i ? ", " : "") + output.Done();
  }
  file.Add("outputs", outputs + "]");
  return file.Done();
}

}  // namespace

std::string JsonDocument(const Options& o, const std::vector<FileReport>& files, int skipped) {
  Object options(1);
  std::string at = "[";
  for (size_t i = 0; i < o.atSeconds.size(); ++i) at += (i ? ", " : "") + Number(o.atSeconds[i]);
  options.Add("output", Quote(o.outputDir))
      .Add("at_s", at + "]")
      .Add("scale", std::to_string(o.scale))
      .Add("block", std::to_string(o.blockSize))
      .Add("float", Bool(o.floatScale))
      .Add("precision", o.doublePrecision ? "64" : "32")
      .Add("jobs", std::to_string(o.jobs))
      .Add("target_lufs", Number(o.targetLufs))
      .Add("tolerance_lu", Number(o.tolerance))
      .Add("max_true_peak_dbtp", Number(o.maxTruePeak))
      .Add("min_correlation", Number(o.minCorrelation));

  Object doc(0);
  doc.Add("tool", Quote("kelvane-meter"))
      .Add("version", Quote(identity::kVersion))
      .Add("plugin", Quote(identity::kPluginName))
      .Add("plugin_version", Quote(identity::kVersion))
      .Add("loudness_library", Quote(LoudnessLibrary()))
      .Add("options", options.Done())
      .Add("skipped", std::to_string(skipped));
  std::string list = "[";
  for (size_t i = 0; i < files.size(); ++i) list += std::string(i ? ",\n    " : "\n    ") + FileObject(files[i]);
  doc.Add("files", list + (files.empty() ? "]" : "\n  ]"));
  return doc.Done() + "\n";
}

}  // namespace kelvane::meter_tool
