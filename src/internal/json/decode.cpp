// The decoder. It is written by hand rather than taken from a library
// because the program needs lenient strings (each invalid UTF-8 byte and
// each unpaired surrogate escape reads as U+FFFD instead of failing the
// whole record), a byte-order mark rejected as an error rather than
// skipped, every occurrence of a duplicated key kept in document order,
// and a bounded, non-recursive walk that is safe on small thread stacks.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/json/json.h"
#include "internal/text/utf8.h"

namespace vemra::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

// The offending character at s[pos] as an operator reads it in an error:
// 'x' for printable characters, C-style escapes for the others.
std::string describeChar(std::string_view s, size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  char buf[16];
  switch (c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\b':
      return "'\\b'";
    case '\f':
      return "'\\f'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    default:
      break;
  }
  if (c >= 0x20 && c < 0x7F)
    return std::string("'") + static_cast<char>(c) + "'";
  if (c < 0x80) {
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
    return buf;
  }
  const text::Rune r = text::DecodeRune(s, pos);
  if (r.cp == text::Rune::kInvalid) {
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
    return buf;
  }
  if (r.cp == 0xFEFF) return "'\\ufeff' (byte-order mark)";
  if (text::IsPrint(r.cp)) return "'" + std::string(s.substr(pos, r.len)) + "'";
  std::snprintf(buf, sizeof buf, r.cp > 0xFFFF ? "'\\U%08x'" : "'\\u%04x'",
                static_cast<unsigned>(r.cp));
  return buf;
}

class Decoder {
 public:
  explicit Decoder(std::string_view s) : s_(s) {}

  errors::Result<Value> Run();

 private:
  // One open array or object. Members of an object are appended with a
  // null value when their key is read; the value is filled in later.
  struct Frame {
    bool isObject;
    Array array;
    Object object;
  };

  bool atEnd() const { return pos_ >= s_.size(); }
  void skipSpace() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  errors::Error fail(std::string text, size_t at) const {
    return errors::Error::New(std::move(text) + " at offset " +
                              std::to_string(at));
  }
  errors::Error unexpectedEnd() const {
    return fail("unexpected end of JSON input", s_.size());
  }
  errors::Error invalid(std::string_view context) const {
    if (atEnd()) return unexpectedEnd();
    return fail("invalid character " + describeChar(s_, pos_) + " " +
                    std::string(context),
                pos_);
  }

  errors::Error readString(std::string& out);
  errors::Error readLiteral(std::string_view word, Value& out, Value v);
  errors::Error readNumber(Value& out);
  // Reads a key, the colon after it, and appends the member to `frame`.
  errors::Error readKey(Frame& frame);

  std::string_view s_;
  size_t pos_ = 0;
};

errors::Error Decoder::readString(std::string& out) {
  ++pos_;  // opening quote
  for (;;) {
    if (atEnd()) return unexpectedEnd();
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return invalid("in string literal");
    if (c < 0x80 && c != '\\') {
      const size_t start = pos_;
      while (pos_ < s_.size()) {
        const auto b = static_cast<unsigned char>(s_[pos_]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++pos_;
      }
      out.append(s_.substr(start, pos_ - start));
      continue;
    }
    if (c >= 0x80) {
      const text::Rune r = text::DecodeRune(s_, pos_);
      if (r.cp == text::Rune::kInvalid) {
        text::AppendUTF8(out, text::kReplacement);
      } else {
        out.append(s_.substr(pos_, r.len));
      }
      pos_ += r.len;
      continue;
    }
    // A backslash escape.
    ++pos_;
    if (atEnd()) return unexpectedEnd();
    const char e = s_[pos_];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        ++pos_;
        continue;
      case 'b':
        out += '\b';
        ++pos_;
        continue;
      case 'f':
        out += '\f';
        ++pos_;
        continue;
      case 'n':
        out += '\n';
        ++pos_;
        continue;
      case 'r':
        out += '\r';
        ++pos_;
        continue;
      case 't':
        out += '\t';
        ++pos_;
        continue;
      case 'u':
        break;
      default:
        return invalid("in string escape code");
    }
    ++pos_;
    char32_t r = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return unexpectedEnd();
      const int h = hexValue(s_[pos_]);
      if (h < 0) return invalid("in \\u hexadecimal character escape");
      r = (r << 4) | static_cast<char32_t>(h);
      ++pos_;
    }
    if (isSurrogate(r)) {
      // Only a high surrogate directly followed by an escaped low one
      // makes a character; anything else leaves this escape unpaired and
      // the following text is read on its own.
      char32_t low = 0;
      bool paired = r < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' &&
                    s_[pos_ + 1] == 'u';
      for (size_t i = 0; paired && i < 4; ++i) {
        const int h = hexValue(s_[pos_ + 2 + i]);
        if (h < 0) paired = false;
        low = (low << 4) | static_cast<char32_t>(h < 0 ? 0 : h);
      }
      if (paired && low >= 0xDC00 && low <= 0xDFFF) {
        r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
        pos_ += 6;
      } else {
        r = text::kReplacement;
      }
    }
    text::AppendUTF8(out, r);
  }
}

errors::Error Decoder::readLiteral(std::string_view word, Value& out, Value v) {
  for (size_t i = 0; i < word.size(); ++i) {
    if (atEnd()) return unexpectedEnd();
    if (s_[pos_] != word[i]) {
      return invalid("in literal " + std::string(word) + " (expecting '" +
                     word[i] + "')");
    }
    ++pos_;
  }
  out = std::move(v);
  return {};
}

errors::Error Decoder::readNumber(Value& out) {
  const size_t start = pos_;
  if (s_[pos_] == '-') {
    ++pos_;
    if (atEnd()) return unexpectedEnd();
  }
  size_t intDigits = 0;
  if (s_[pos_] == '0') {
    ++pos_;
    intDigits = 1;
  } else if (isDigit(s_[pos_])) {
    while (!atEnd() && isDigit(s_[pos_])) {
      ++pos_;
      ++intDigits;
    }
  } else {
    return invalid("in numeric literal");
  }
  if (!atEnd() && s_[pos_] == '.') {
    ++pos_;
    if (atEnd()) return unexpectedEnd();
    if (!isDigit(s_[pos_]))
      return invalid("after decimal point in numeric literal");
    while (!atEnd() && isDigit(s_[pos_])) ++pos_;
  }
  const size_t mantissaEnd = pos_;
  long long exponent = 0;
  if (!atEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (atEnd()) return unexpectedEnd();
    bool negative = false;
    if (s_[pos_] == '+' || s_[pos_] == '-') {
      negative = s_[pos_] == '-';
      ++pos_;
      if (atEnd()) return unexpectedEnd();
    }
    if (!isDigit(s_[pos_])) return invalid("in exponent of numeric literal");
    while (!atEnd() && isDigit(s_[pos_])) {
      // Saturate: only the order of magnitude matters past this point.
      if (exponent < 1000000000) exponent = exponent * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    if (negative) exponent = -exponent;
  }

  const std::string_view number = s_.substr(start, pos_ - start);
  double d = 0;
  const auto [ptr, ec] =
      std::from_chars(number.data(), number.data() + number.size(), d,
                      std::chars_format::general);
  bool overflow = ec == std::errc() && std::isinf(d);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small: tell them apart by the decimal exponent of
    // the first significant digit.
    long long firstDigit = -1;
    size_t seen = 0;
    for (size_t i = (s_[start] == '-' ? start + 1 : start); i < mantissaEnd;
         ++i) {
      if (s_[i] == '.') continue;
      if (s_[i] != '0') {
        firstDigit = static_cast<long long>(seen);
        break;
      }
      ++seen;
    }
    const long long magnitude =
        static_cast<long long>(intDigits) - firstDigit - 1 + exponent;
    if (firstDigit >= 0 && magnitude >= 0) {
      overflow = true;
    } else {
      d = s_[start] == '-' ? -0.0 : 0.0;
    }
  } else if (ec != std::errc() || ptr != number.data() + number.size()) {
    // The text was validated above; this would be a library fault.
    return fail("invalid number " + std::string(number), start);
  }
  if (overflow) {
    std::string shown(number.substr(0, 40));
    if (number.size() > 40) shown += "...";
    return fail("number " + shown + " is beyond the range of a double", start);
  }
  out = Value(d);
  return {};
}

errors::Error Decoder::readKey(Frame& frame) {
  if (atEnd()) return unexpectedEnd();
  if (s_[pos_] != '"')
    return invalid("looking for beginning of object key string");
  std::string key;
  if (auto err = readString(key)) return err;
  skipSpace();
  if (atEnd()) return unexpectedEnd();
  if (s_[pos_] != ':') return invalid("after object key");
  ++pos_;
  frame.object.emplace_back(std::move(key), nullptr);
  return {};
}

errors::Result<Value> Decoder::Run() {
  std::vector<Frame> stack;
  Value current;
  for (;;) {
    // Read one value into `current`, or open a container and go on with
    // its first element.
    skipSpace();
    if (atEnd()) return unexpectedEnd();
    errors::Error err;
    bool complete = true;
    switch (s_[pos_]) {
      case '{':
      case '[': {
        if (stack.size() >= kMaxDepth) {
          return fail(
              "nesting deeper than " + std::to_string(kMaxDepth) + " levels",
              pos_);
        }
        const bool isObject = s_[pos_] == '{';
        ++pos_;
        stack.push_back(Frame{isObject, {}, {}});
        skipSpace();
        if (atEnd()) return unexpectedEnd();
        if (s_[pos_] == (isObject ? '}' : ']')) {
          ++pos_;
          stack.pop_back();
          current = isObject ? Value(Object{}) : Value(Array{});
        } else if (isObject) {
          err = readKey(stack.back());
          complete = false;
        } else {
          complete = false;
        }
        break;
      }
      case '"': {
        std::string s;
        err = readString(s);
        current = Value(std::move(s));
        break;
      }
      case 't':
        err = readLiteral("true", current, Value(true));
        break;
      case 'f':
        err = readLiteral("false", current, Value(false));
        break;
      case 'n':
        err = readLiteral("null", current, Value());
        break;
      default:
        if (s_[pos_] == '-' || isDigit(s_[pos_])) {
          err = readNumber(current);
        } else {
          err = invalid("looking for beginning of value");
        }
        break;
    }
    if (err) return err;
    if (!complete) continue;

    // Hand the finished value to the enclosing containers, closing each
    // one that ends right after it.
    for (;;) {
      if (stack.empty()) {
        skipSpace();
        if (!atEnd()) return invalid("after top-level value");
        return current;
      }
      Frame& top = stack.back();
      if (top.isObject) {
        top.object.back().second = std::move(current);
      } else {
        top.array.push_back(std::move(current));
      }
      skipSpace();
      if (atEnd()) return unexpectedEnd();
      const char c = s_[pos_];
      if (c == ',') {
        ++pos_;
        if (top.isObject) {
          skipSpace();
          if (auto e = readKey(top)) return e;
        }
        break;
      }
      if (c == (top.isObject ? '}' : ']')) {
        ++pos_;
        current = top.isObject ? Value(std::move(top.object))
                               : Value(std::move(top.array));
        stack.pop_back();
        continue;
      }
      return invalid(top.isObject ? "after object key:value pair"
                                  : "after array element");
    }
  }
}

}  // namespace

errors::Result<Value> Decode(std::string_view text) {
  return Decoder(text).Run();
}

}  // namespace vemra::json
