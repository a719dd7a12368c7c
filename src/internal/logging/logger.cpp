/*
 * Formats and writes one log line per record in key=value form. Log filters by level, takes the
 * wall-clock time and calls FormatLine. FormatLine uses FormatTime, LevelName and QuoteValue, and
 * Write sends the finished line to the current descriptor. QuoteValue uses NeedsQuoting to leave
 * safe text bare and escapes everything else.
 */
#include "internal/logging/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "internal/text/utf8.h"

namespace vemra::logging {
namespace {

bool NeedsQuoting(std::string_view s) {
  // An empty value is quoted so that it still appears as a value. A bare backslash is not a reason
  // to quote.
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Bytes up to 0x20 cover the space and the control characters, which would otherwise split
      // or corrupt the line.
      if (b <= 0x20 || b == 0x7F || b == '=' || b == '"') return true;
      ++i;
      continue;
    }
    text::Rune r = text::DecodeRune(s, i);
    if (r.cp == text::Rune::kInvalid || !text::IsPrint(r.cp)) return true;
    i += r.len;
  }
  return false;
}

void AppendHex(std::string& out, unsigned long v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  // This writes exactly `digits` lowercase hex digits, high nibble first; any higher bits are
  // dropped. For example, 0x7F with 2 digits gives shifts 4 and 0, which produce "7f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(v >> shift) & 0xF];
  }
}

}  // namespace

std::string QuoteValue(std::string_view s) {
  if (!NeedsQuoting(s)) return std::string(s);
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    // An undecodable byte is escaped by itself, and the scan moves on one byte to resynchronise.
    // For example, "bad\xff" becomes "bad\xff" inside quotes.
    if (r.cp == text::Rune::kInvalid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    char32_t c = r.cp;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          AppendHex(out, c, 2);
        } else if (!text::IsPrint(c)) {
          if (c < 0x10000) {
            out += "\\u";
            AppendHex(out, c, 4);
          } else {
            out += "\\U";
            AppendHex(out, c, 8);
          }
        } else {
          // Printable characters keep their original bytes rather than being re-encoded.
          out.append(s.substr(i, r.len));
        }
    }
    i += r.len;
  }
  out += '"';
  return out;
}

std::string FormatTime(const struct timespec& when) {
  struct tm tm {};
  localtime_r(&when.tv_sec, &tm);
  char buf[64];
  // Milliseconds are truncated, not rounded, so 123456789 ns gives 123.
  int ms = static_cast<int>(when.tv_nsec / 1000000);
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  std::string out(buf, static_cast<size_t>(n));
  // tm_gmtoff is seconds east of UTC. For example, 7200 gives 2 hours and 0 minutes, which is
  // written "+02:00".
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600,
                  (off % 3600) / 60);
    out += buf;
  }
  return out;
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
  }
  // This is reached only for a value outside the enumerators.
  return "INFO";
}

std::string FormatLine(const struct timespec& when, Level level,
                       std::string_view msg, const Attr* attrs, size_t n) {
  // Time, level and msg always come first, in that order. The message is always passed through
  // QuoteValue, even for fixed text.
  std::string line = "time=" + FormatTime(when) + " level=" +
                     LevelName(level) + " msg=" + QuoteValue(msg);
  for (size_t i = 0; i < n; ++i) {
    line += ' ';
    line += QuoteValue(attrs[i].key);
    line += '=';
    if (const auto* s = std::get_if<std::string>(&attrs[i].value)) {
      line += QuoteValue(*s);
    } else {
      line += std::to_string(std::get<int64_t>(attrs[i].value));
    }
  }
  line += '\n';
  return line;
}

void Logger::Log(Level level, std::string_view msg,
                 std::initializer_list<Attr> attrs) const {
  // The level is checked first, so filtered records cost no clock read and no formatting.
  if (!Enabled(level)) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  Write(FormatLine(now, level, msg, attrs.begin(), attrs.size()));
}

void Logger::Log(Level level, std::string_view msg,
                 const std::vector<Attr>& attrs) const {
  if (!Enabled(level)) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  Write(FormatLine(now, level, msg, attrs.data(), attrs.size()));
}

void Logger::Write(const std::string& line) const {
  // The lock spans the whole loop, so the short writes of one line are never interleaved with
  // another caller's line.
  std::lock_guard<std::mutex> lock(write_mu_);
  // The descriptor is loaded once, so a SetFd call in the middle of a line cannot split that line
  // across two outputs.
  const int fd = fd_.load();
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere left to report a broken log stream.
    }
    off += static_cast<size_t>(n);
  }
}

Logger& logger() {
  // The function-local static is built on the first call to logger(), and later calls return the
  // same object.
  static Logger instance(1, Level::kInfo);
  return instance;
}

}  // namespace vemra::logging
