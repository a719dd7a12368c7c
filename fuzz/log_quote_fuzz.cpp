// Quotes arbitrary bytes as a log value. The result is either the input
// itself, when it needs no quoting, or a double-quoted string that keeps the
// line intact (no control byte, no bare quote) and unquotes to the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/logging/logger.h"
#include "internal/text/utf8.h"

namespace {

using vemra::text::Rune;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

bool bareAllowed(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b <= 0x20 || b == 0x7F || b == '=' || b == '"') return false;
    const Rune r = vemra::text::DecodeRune(s, i);
    if (r.cp == Rune::kInvalid || !vemra::text::IsPrint(r.cp)) return false;
    i += r.len;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted value whose escapes are those of the log format; false
// when the text is not exactly one such quoted string.
bool unquote(std::string_view q, std::string& out) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    const char c = q[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= q.size())
      return false;  // the escape would eat the closing quote
    const char e = q[++i];
    size_t digits = 0;
    switch (e) {
      case '"':
        out += '"';
        continue;
      case '\\':
        out += '\\';
        continue;
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return false;
    }
    if (i + digits > q.size() - 2)
      return false;  // digits before the closing quote
    uint32_t v = 0;
    for (size_t k = 1; k <= digits; ++k) {
      const int d = hexDigit(q[i + k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(v);
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      vemra::text::AppendUTF8(out, static_cast<char32_t>(v));
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = vemra::logging::QuoteValue(in);
  if (bareAllowed(in)) {
    check(out == in, "a plain value stays bare");
    return 0;
  }
  for (unsigned char c : out) {
    check(c >= 0x20 && c != 0x7F, "no control byte inside a quoted value");
  }
  std::string back;
  check(unquote(out, back), "quoted form is one well-formed string");
  check(back == in, "quoted form unquotes to the input");
  return 0;
}
