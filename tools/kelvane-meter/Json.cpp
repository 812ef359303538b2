/*
 * Builds the JSON report as text, without a JSON library. JsonDocument writes the options and the
 * file list, and FileObject turns one report into nested objects. Everything rests on small
 * helpers that return finished JSON fragments: Quote for text, Number for figures, List for arrays
 * and Object for members. Text that is not valid UTF-8 is escaped before quoting, so odd file
 * names cannot break the document.
 */
#include "tools/kelvane-meter/Json.h"

#include <cmath>
#include <cstdio>

#include "plugin/KelvaneMeterIdentity.h"

namespace kelvane::meter_tool {

namespace {

// The length of the UTF-8 character at `at`, or 0 when the bytes there are not one.
size_t Utf8Length(const std::string& text, size_t at) {
  // Reading past the end gives 0, which is not a continuation byte, so a character cut off by the
  // end of the text is rejected without a separate length test.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned c = byte(at);
  if (c < 0x80) return 1;
  // The first byte gives the length. C0 and C1 could only start overlong forms and F5 upwards lies
  // past the last code point, so these get 0, as does a stray continuation byte.
  const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  const unsigned second = byte(at + 1);
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
      (c == 0xF4 && second > 0x8F))
    return 0;
  return n;
}

std::string Quote(const std::string& raw) {
  // Makes the text valid UTF-8 first; the loop can then pass bytes from 0x80 upwards through
  // unchanged.
  const std::string text = JsonText(raw);
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Numbers; minus infinity (silence) and NaN as null, with a status beside them where it
// matters, and plus infinity (an infinite sample) as the text "inf".
std::string Number(double value) {
  if (std::isinf(value) && value > 0.0) return "\"inf\"";
  // Catches minus infinity and NaN; JSON has no notation for either.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", value);
  // Trailing zeros say nothing.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  // Trimming turns -23.5000 into -23.5, and -14.0000 into -14. with a bare point, which is removed
  // here. The point also stops the trimming, so 100.0000 keeps its own zeros.
  if (s.back() == '.') s.pop_back();
  // A tiny negative value such as -0.00001 prints as -0.0000 and trims to -0, which is written as
  // plain 0.
  return s == "-0" ? "0" : s;
}

std::string Number(float value) { return Number(static_cast<double>(value)); }
std::string Pair(double left, double right) { return "[" + Number(left) + ", " + Number(right) + "]"; }
std::string Pair(float left, float right) { return Pair(static_cast<double>(left), static_cast<double>(right)); }

// A JSON object written member by member, with two spaces of indent per level.
class Object {
 public:
  explicit Object(int level) : level_(level) {}
  // The value must already be JSON, since only the key is quoted here. Empty text marks the first
  // member, which opens the brace instead of adding a comma. Keys are not checked for duplicates.
  Object& Add(const std::string& key, const std::string& raw) {
    text_ += (text_.empty() ? "{\n" : ",\n") + std::string(static_cast<size_t>(level_ + 1) * 2, ' ') + Quote(key) +
             ": " + raw;
    return *this;
  }
  // Adds the closing brace to a copy, leaving the object itself open. The brace is indented one
  // level less than the members.
  std::string Done() const {
    return text_.empty() ? "{}" : text_ + "\n" + std::string(static_cast<size_t>(level_) * 2, ' ') + "}";
  }

 private:
  int level_;
  std::string text_;
};

std::string Bool(bool b) { return b ? "true" : "false"; }

// A null pointer means that the figure exists and there is nothing to explain.
std::string Status(const char* status) { return status ? Quote(status) : "null"; }

std::string List(const std::vector<std::string>& items) {
  std::string list = "[";
  for (size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + items[i];
  return list + "]";
}

// Needs a measured report: it indexes the channel figures by channel number, and those are filled
// in only by a completed measurement.
std::string ChannelsArray(const FileReport& r) {
  std::vector<std::string> channels;
  for (int c = 0; c < r.channels; ++c) {
    const ChannelFigures& f = r.channelFigures[static_cast<size_t>(c)];
    Object channel(4);
    channel.Add("name", Quote(r.layout.Name(c)))
        .Add("sample_peak_db", Number(f.samplePeakDb))
        .Add("rms_db", Number(f.rmsDb))
        .Add("dc_offset", Number(f.dcOffset))
        .Add("clipped_samples", std::to_string(f.clipped))
        .Add("non_finite_samples", std::to_string(f.nonFinite))
        .Add("true_peak_dbtp", Number(f.truePeakDb))
        .Add("true_peak_status", Status(TruePeakStatus(f.truePeakDb)))
        .Add("silent", Bool(f.Silent()));
    channels.push_back(channel.Done());
  }
  return List(channels);
}

std::string FileObject(const FileReport& r) {
  // The level is the nesting depth in the finished document and sets only the indent; level 2
  // matches the four spaces JsonDocument puts before each file.
  Object file(2);
  // An empty input path belongs to the demonstration programme and becomes null.
  file.Add("input", r.job.input.empty() ? "null" : Quote(r.job.input));
  // A name that is not UTF-8 is escaped above; its bytes as they are, in hexadecimal.
  file.Add("input_bytes_hex", r.job.input.empty() || IsUtf8(r.job.input) ? "null" : Quote(HexBytes(r.job.input)));
  file.Add("status", Quote(StatusName(r.status)));
  file.Add("error", r.error.empty() ? "null" : Quote(r.error));
  std::vector<std::string> warnings, outputErrors;
  for (const std::string& w : r.warnings) warnings.push_back(Quote(w));
  for (const std::string& e : r.outputErrors) outputErrors.push_back(Quote(e));
  file.Add("warnings", List(warnings));
  file.Add("output_errors", List(outputErrors));
  file.Add("measured", Bool(r.measured));
  // A file that could not be measured ends here, with its status, error and warnings but no
  // figures.
  if (!r.measured) return file.Done();
  file.Add("format", Quote(r.description));
  file.Add("sample_rate_hz", Number(r.sampleRate));
  file.Add("channels", std::to_string(r.channels));
  file.Add("channel_layout", r.layout.source.empty() ? "null" : Quote(r.layout.source));
  file.Add("frames", std::to_string(r.frames));
  file.Add("duration_s", Number(r.Duration()));
  file.Add("meter_channels", r.MeterChannels() > 1 ? "[0, 1]" : "[0]");

  const MeterReadings& m = r.final;
  // Covers the balance extremes too: a mono or silent file has no usable values for either, so all
  // four become null.
  const bool correlation = !CorrelationStatus(r);
  Object meter(3);
  meter.Add("max_peak_db", Pair(m.maxPeakDb[0], m.maxPeakDb[1]))
      .Add("held_peak_db", Pair(m.heldPeakDb[0], m.heldPeakDb[1]))
      .Add("rms_db", Pair(m.rmsDb[0], m.rmsDb[1]))
      .Add("rms_hold_db", Pair(m.rmsHoldDb[0], m.rmsHoldDb[1]))
      .Add("dynamic_db", Pair(m.dynamicDb[0], m.dynamicDb[1]))
      .Add("balance", Number(m.balance))
      .Add("correlation", Number(m.correlation))
      .Add("had_signal", Bool(r.hadSignal))
      .Add("balance_min", correlation ? Number(r.balanceMin) : "null")
      .Add("balance_max", correlation ? Number(r.balanceMax) : "null")
      .Add("correlation_min", correlation ? Number(r.correlationMin) : "null")
      .Add("correlation_max", correlation ? Number(r.correlationMax) : "null")
      .Add("correlation_status", Status(CorrelationStatus(r)));
  file.Add("meter", meter.Done());
  file.Add("channel_figures", ChannelsArray(r));
  std::string silent = "[";
  // Built from the channel names one by one, so each is a separate string in the array, unlike the
  // joined text in the checks.
  for (int c = 0; c < r.channels; ++c)
    if (r.channelFigures[static_cast<size_t>(c)].Silent())
      silent += (silent.size() > 1 ? ", " : "") + Quote(r.layout.Name(c));
  file.Add("silent_channels", silent + "]");

  // Without loudness figures the whole member is null. Otherwise each missing figure is null and
  // its status says why.
  if (r.loudness.measured) {
    const LoudnessFigures& l = r.loudness;
    std::vector<std::string> truePeaks;
    for (const ChannelFigures& f : r.channelFigures) truePeaks.push_back(Number(f.truePeakDb));
    Object loudness(3);
    loudness.Add("integrated_lufs", IntegratedStatus(r) ? "null" : Number(l.integratedLufs))
        .Add("integrated_status", Status(IntegratedStatus(r)))
        .Add("range_lu", RangeStatus(r) ? "null" : Number(l.rangeLu))
        .Add("range_status", Status(RangeStatus(r)))
        .Add("max_short_term_lufs", ShortTermStatus(r) ? "null" : Number(l.maxShortTermLufs))
        .Add("max_short_term_status", Status(ShortTermStatus(r)))
        .Add("max_momentary_lufs", MomentaryStatus(r) ? "null" : Number(l.maxMomentaryLufs))
        .Add("max_momentary_status", Status(MomentaryStatus(r)))
        .Add("true_peak_dbtp", List(truePeaks));
    file.Add("loudness", loudness.Done());
  } else {
    file.Add("loudness", "null");
  }

  Object checks(3);
  // Each check becomes a member under its own name, so names must be unique within a file.
  for (const CheckResult& c : r.checks) {
    Object check(4);
    // Only these three have a limit set by the user; the counting checks pass at zero.
    if (c.name == "target_lufs" || c.name == "max_true_peak" || c.name == "min_correlation")
      check.Add("limit", Number(c.limit));
    if (c.name == "target_lufs") check.Add("tolerance", Number(c.tolerance));
    check.Add("value", c.measured ? Number(c.value) : "null");
    if (!c.detail.empty()) check.Add("channels", Quote(c.detail));
    check.Add("status", Quote(c.measured ? (c.pass ? "pass" : "fail") : "not measured")).Add("pass", Bool(c.pass));
    checks.Add(c.name, check.Done());
  }
  file.Add("checks", checks.Done());
  // True when no checks ran, even if an output failed; the status member tells of that.
  file.Add("pass", Bool(r.PassedChecks()));

  std::vector<std::string> outputs;
  for (const WrittenFile& w : r.written) {
    Object output(4);
    output.Add("kind", Quote(w.kind)).Add("path", Quote(w.path));
    outputs.push_back(output.Done());
  }
  file.Add("outputs", List(outputs));
  return file.Done();
}

}  // namespace

bool IsUtf8(const std::string& text) {
  // Steps from character to character; a length of 0 ends the scan at the first bad byte. Empty
  // text is valid.
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if ((n = Utf8Length(text, i)) == 0) return false;
  return true;
}

// Valid text comes back unchanged, percent signs included. In other text each bad byte becomes a
// percent escape and so does the percent sign itself, to keep the two apart: a, %, FF turns into
// a%25%FF.
std::string JsonText(const std::string& text) {
  if (IsUtf8(text)) return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    if (n == 0 || text[i] == '%') {
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", static_cast<unsigned char>(text[i]));
      out += escape;
      ++i;
    } else {
      // A valid character is copied whole, so readable parts of the name stay readable.
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string HexBytes(const std::string& text) {
  std::string out;
  for (const char c : text) {
    char hex[4];
    // Two digits per byte, zero-padded, so the original bytes can be recovered exactly. The cast
    // keeps bytes from 0x80 upwards from being sign-extended.
    std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// The files appear in the order given, and the text ends with a newline. Limits that were not set
// are NaN in the options and come out as null.
std::string JsonDocument(const Options& o, const std::vector<FileReport>& files,
                         const std::vector<std::string>& skipped, int jobs) {
  Object options(1);
  std::string at = "[";
  for (size_t i = 0; i < o.atSeconds.size(); ++i) at += (i ? ", " : "") + Number(o.atSeconds[i]);
  options.Add("output", o.outputDir.empty() ? "null" : Quote(o.outputDir))
      .Add("pictures", Bool(!o.outputDir.empty() && o.pictures))
      .Add("at_s", at + "]")
      .Add("scale", std::to_string(o.scale))
      .Add("block", std::to_string(o.blockSize))
      .Add("float", Bool(o.floatScale))
      .Add("precision", o.doublePrecision ? "64" : "32")
      .Add("jobs", std::to_string(jobs))
      .Add("target_lufs", Number(o.targetLufs))
      .Add("tolerance_lu", Number(o.tolerance))
      .Add("max_true_peak_dbtp", Number(o.maxTruePeak))
      .Add("min_correlation", Number(o.minCorrelation))
      .Add("silent_channels", Bool(WantsSilentChannelCheck(o)));

  Object doc(0);
  doc.Add("tool", Quote("kelvane-meter"))
      .Add("version", Quote(identity::kVersion))
      .Add("plugin", Quote(identity::kPluginName))
      .Add("plugin_version", Quote(identity::kVersion))
      .Add("loudness_library", Quote(LoudnessLibrary()))
      .Add("options", options.Done())
      .Add("skipped", std::to_string(skipped.size()));
  std::vector<std::string> skippedNames;
  for (const std::string& name : skipped) skippedNames.push_back(Quote(name));
  doc.Add("skipped_files", List(skippedNames));
  std::string list = "[";
  // Each file starts on its own line, indented by four spaces; an empty list closes on the same
  // line as [].
  for (size_t i = 0; i < files.size(); ++i) list += std::string(i ? ",\n    " : "\n    ") + FileObject(files[i]);
  doc.Add("files", list + (files.empty() ? "]" : "\n  ]"));
  return doc.Done() + "\n";
}

}  // namespace kelvane::meter_tool
