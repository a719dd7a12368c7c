/*
 * Escapes text for command-line messages, reading it one UTF-8 character at a time with
 * text::DecodeRune. QuoteString and QuoteFirstChar pass each valid character to appendEscaped.
 * appendEscaped keeps printable characters, puts a backslash before the delimiter and before a
 * backslash, and turns the rest into named or hex escapes. A byte that fails to decode is written
 * as \xHH. QuoteWordList uses back-quotes when backQuotable finds nothing needing an escape, and
 * QuoteString otherwise.
 */
#include "internal/cli/quote.h"

#include <cstdio>

#include "internal/text/utf8.h"

namespace vemra::cli {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned value,
               int digits) {
  char buf[16];
  // "%0*x" takes its digit count from `digits`, so 0x1b with 2 digits gives "\x1b". The longest
  // form, "\U" plus 8 digits and the terminator, fits in 16 bytes.
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

// Appends one character of a quoted text whose delimiter is `quote`.
void appendEscaped(std::string& out, char32_t cp, char quote) {
  // This check comes before IsPrint because the delimiter and the backslash are themselves
  // printable.
  if (cp == static_cast<char32_t>(quote) || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (text::IsPrint(cp)) {
    text::AppendUTF8(out, cp);
    return;
  }
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < 0x20 || cp == 0x7f) {
    appendHex(out, "\\x", static_cast<unsigned>(cp), 2);
  } else if (cp < 0x10000) {
    appendHex(out, "\\u", static_cast<unsigned>(cp), 4);
  } else {
    appendHex(out, "\\U", static_cast<unsigned>(cp), 8);
  }
}

// Whether `s` can be shown between back-quotes as it is.
bool backQuotable(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    // A back-quote cannot sit inside back-quotes. 0xFEFF is rejected by value, so it is shown as
    // an escape instead.
    if (r.cp == text::Rune::kInvalid || r.cp == '`' || r.cp == 0xFEFF) {
      return false;
    }
    // Tab is the one control character allowed; any other control, or DEL, forces double quotes.
    if ((r.cp < 0x20 && r.cp != '\t') || r.cp == 0x7f) return false;
    i += r.len;
  }
  return true;
}

}  // namespace

std::string QuoteString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    if (r.cp == text::Rune::kInvalid) {
      // The raw byte at i is written, not the decoded value, so "\xff\xfe" comes out as two \x
      // escapes.
      appendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
    } else {
      appendEscaped(out, r.cp, '"');
    }
    i += r.len;
  }
  out += '"';
  return out;
}

std::string QuoteFirstChar(std::string_view s) {
  std::string out = "'";
  text::Rune r = text::DecodeRune(s, 0);
  // `s` must not be empty, because s[0] is read when decoding fails.
  if (r.cp == text::Rune::kInvalid) {
    appendHex(out, "\\x", static_cast<unsigned char>(s[0]), 2);
  } else {
    appendEscaped(out, r.cp, '\'');
  }
  out += '\'';
  return out;
}

std::string QuoteWordList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    if (backQuotable(words[i])) {
      out += '`';
      out += words[i];
      out += '`';
    } else {
      out += QuoteString(words[i]);
    }
  }
  out += ']';
  return out;
}

}  // namespace vemra::cli
