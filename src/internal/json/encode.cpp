/*
 * Turns value trees and strings into JSON text. Encode walks the tree with an explicit stack of
 * frames instead of recursion. begin writes a scalar through appendScalar, or writes an opening
 * bracket and pushes a frame. The loop then emits one element or member per pass until each frame
 * closes, and it writes object members in the order memberOrder computes once when the frame
 * opens. Every string, keys included, goes through appendQuoted, which QuoteString and
 * EncodeStringMembers share, and every number goes through FormatNumber.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "internal/json/json.h"
#include "internal/text/utf8.h"

namespace vemra::json {
namespace {

void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const text::Rune r = text::DecodeRune(s, i);
      if (r.cp == text::Rune::kInvalid) {
        out += "\\ufffd";
      } else if (r.cp == 0x2028) {
        out += "\\u2028";
      } else if (r.cp == 0x2029) {
        out += "\\u2029";
      } else {
        out.append(s.substr(i, r.len));
      }
      i += r.len;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
    ++i;
  }
  out += '"';
}

// Indices of the members to write: sorted by key bytes, and of a key that
// occurs more than once only its last occurrence.
std::vector<size_t> memberOrder(const Object& members) {
  std::vector<size_t> order(members.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps equal keys in document order, so the last occurrence ends each run. For
  // keys b,a,b,a at 0..3 the sort yields indices 1,3,0,2, and the loop below keeps 3 and 2.
  // string_view compares unsigned byte values, so non-ASCII keys sort after ASCII ones.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::string_view(members[a].first) <
           std::string_view(members[b].first);
  });
  std::vector<size_t> kept;
  kept.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() &&
        members[order[i]].first == members[order[i + 1]].first) {
      continue;
    }
    kept.push_back(order[i]);
  }
  return kept;
}

void appendScalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull:
      out += "null";
      break;
    case Value::Type::kBool:
      out += v.AsBool() ? "true" : "false";
      break;
    case Value::Type::kNumber:
      out += FormatNumber(v.AsNumber());
      break;
    case Value::Type::kString:
      appendQuoted(out, v.AsString());
      break;
    default:
      break;
  }
}

}  // namespace

std::string QuoteString(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

std::string FormatNumber(double d) {
  // Zero returns early, which keeps the sign of -0.0.
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  // The shortest round-trip digits in scientific form, e.g. "-1.25e-07";
  // the notation is then chosen by magnitude.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  size_t i = 0;
  if (sci[i] == '-') {
    out += '-';
    ++i;
  }
  std::string digits;
  while (i < sci.size() && sci[i] != 'e') {
    if (sci[i] != '.') digits += sci[i];
    ++i;
  }
  int exponent = 0;
  // Parses the exponent after 'e', skipping a '+' because from_chars takes only a leading '-'. For
  // example, "1.5e-06" gives digits "15" and exponent -6.
  std::from_chars(sci.data() + i + 1 + (sci[i + 1] == '+' ? 1 : 0),
                  sci.data() + sci.size(), exponent);

  const double magnitude = std::fabs(d);
  // Outside [1e-6, 1e21) one digit goes before the point. Digits "15" with exponent -7 give
  // "1.5e-7", and 1e21 gives "1e+21".
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
  }
  // The plain form depends on where the point falls. 0.0000015 (digits "15", point -5) gets "0."
  // and five zeros. 1e20 (digits "1", point 21) gets twenty trailing zeros. 123.456 (digits
  // "123456", point 3) splits after the third digit.
  const int point = exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

std::string Encode(const Value& value) {
  // One open container. next counts the elements already written, or for an object the positions
  // already used in order.
  struct Frame {
    const Value* v;
    size_t next;
    std::vector<size_t> order;  // objects only
  };
  std::string out;
  std::vector<Frame> stack;
  // Writes a scalar, or the opening of a container and pushes its frame.
  auto begin = [&](const Value& v) {
    if (v.IsArray()) {
      out += '[';
      stack.push_back(Frame{&v, 0, {}});
    } else if (v.IsObject()) {
      out += '{';
      stack.push_back(Frame{&v, 0, memberOrder(v.AsObject())});
    } else {
      appendScalar(out, v);
    }
  };
  begin(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.v->IsArray()) {
      const Array& items = top.v->AsArray();
      if (top.next == items.size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      const Value& child = items[top.next++];
      // begin can push onto stack and reallocate it, so nothing after this call touches top. The
      // next pass takes stack.back() afresh, which descends into the child first.
      begin(child);  // may invalidate `top`
    } else {
      const Object& members = top.v->AsObject();
      if (top.next == top.order.size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out += ',';
      const auto& member = members[top.order[top.next++]];
      appendQuoted(out, member.first);
      out += ':';
      begin(member.second);  // may invalidate `top`
    }
  }
  return out;
}

// Unlike Encode, this neither sorts members nor drops duplicates, and every value is written as a
// string.
std::string EncodeStringMembers(
    const std::vector<std::pair<std::string, std::string>>& members) {
  if (members.empty()) return "{}";
  std::string out = "{\n";
  for (size_t i = 0; i < members.size(); ++i) {
    out += "  ";
    appendQuoted(out, members[i].first);
    out += ": ";
    appendQuoted(out, members[i].second);
    if (i + 1 < members.size()) out += ',';
    out += '\n';
  }
  out += '}';
  return out;
}

}  // namespace vemra::json
