#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelvane::hosts {

// Prints every failed check with what was seen; the host's exit code says whether any failed.
class CheckLog {
 public:
  void Section(const char* name) {
    section_ = name;
    std::printf("-- %s\n", name);
    std::fflush(stdout);
  }

  // Check(ok, "printf format", ...): the message describes what was wrong.
  bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    ++checks_;
    if (ok) return true;
    ++failures_;
    std::printf("FAIL [%s] ", section_.c_str());
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
    return false;
  }

  int Checks() const { return checks_; }
  int Failures() const { return failures_; }

 private:
  std::string section_;
  int checks_ = 0;
  int failures_ = 0;
};

}  // namespace kelvane::hosts
