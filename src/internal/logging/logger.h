#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/errors/error.h"

namespace vemra::logging {

enum class Level { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

/// One key=value pair of a log line. Text values are quoted when needed;
/// integers are written in decimal.
struct Attr {
  Attr(std::string_view k, std::string_view v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const char* v) : key(k), value(std::string(v)) {}
  Attr(std::string_view k, const std::string& v) : key(k), value(v) {}
  Attr(std::string_view k, int64_t v) : key(k), value(v) {}
  Attr(std::string_view k, int v) : key(k), value(static_cast<int64_t>(v)) {}
  /// An error enters a line as its text.
  Attr(std::string_view k, const errors::Error& e) : key(k), value(e.Text()) {}

  std::string key;
  std::variant<std::string, int64_t> value;
};

/// The structured line logger of the daemon:
///   time=TIME level=LEVEL msg=MESSAGE key=value ...\n
/// Safe for concurrent use: every record is one write(2) of one whole line,
/// made under a lock, as soon as it is logged (nothing is buffered, so a
/// line is in the journal when the call returns).
class Logger {
 public:
  explicit Logger(int fd = 1, Level min = Level::kInfo) : fd_(fd), min_(min) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool Enabled(Level level) const { return level >= min_; }

  void Log(Level level, std::string_view msg,
           std::initializer_list<Attr> attrs = {}) const;
  void Log(Level level, std::string_view msg,
           const std::vector<Attr>& attrs) const;

  void Debug(std::string_view msg, std::initializer_list<Attr> a = {}) const {
    Log(Level::kDebug, msg, a);
  }
  void Info(std::string_view msg, std::initializer_list<Attr> a = {}) const {
    Log(Level::kInfo, msg, a);
  }
  void Warn(std::string_view msg, std::initializer_list<Attr> a = {}) const {
    Log(Level::kWarn, msg, a);
  }
  void Error(std::string_view msg, std::initializer_list<Attr> a = {}) const {
    Log(Level::kError, msg, a);
  }

  /// Redirects the output; for tests that read the lines from a pipe.
  void SetFd(int fd) { fd_.store(fd); }

 private:
  void Write(const std::string& line) const;

  std::atomic<int> fd_;
  Level min_;
  // write_mu_ serialises the write(2) calls so that lines longer than the
  // pipe's atomic size still reach the reader whole.
  mutable std::mutex write_mu_;
};

/// The process-wide logger on standard output, minimum level INFO. Made on
/// first use and never replaced.
Logger& logger();

/// Renders one line (with its trailing line feed) for the given time.
std::string FormatLine(const struct timespec& when, Level level,
                       std::string_view msg, const Attr* attrs, size_t n);

/// A text as it appears as a value: bare, or double-quoted with backslash
/// escapes when it is empty or holds white space, "=", a quote, a control
/// or non-printing character, or invalid UTF-8.
std::string QuoteValue(std::string_view text);

/// RFC 3339 local time with three fractional digits and the zone offset
/// ("Z" when the offset is zero).
std::string FormatTime(const struct timespec& when);

const char* LevelName(Level level);

}  // namespace vemra::logging
