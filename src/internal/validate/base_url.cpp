// The reduction of the configured API address to a base address.
//
// A small parser of its own rather than a general URL library: the program
// only needs the scheme and the authority, and the rules for rejecting an
// address (and the operator-facing texts that say why) must be exactly the
// ones below, whatever library happens to be installed.

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "internal/text/utf8.h"
#include "internal/validate/config.h"

namespace vemra::validate {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool IsUnreserved(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// A text in double quotes the way an operator expects to read a value in an
// error: printable characters as they are, everything else as a backslash
// escape, so that a stray tab or an invisible character shows.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    if (r.cp == text::Rune::kInvalid) {
      std::snprintf(buf, sizeof buf, "\\x%02x",
                    static_cast<unsigned char>(s[i]));
      out += buf;
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (text::IsPrint(r.cp)) {
      out.append(s.substr(i, r.len));
    } else {
      switch (r.cp) {
        case '\a':
          out += "\\a";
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
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.cp < 0x20 || r.cp == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x",
                          static_cast<unsigned>(r.cp));
          } else if (r.cp < 0x10000) {
            std::snprintf(buf, sizeof buf, "\\u%04x",
                          static_cast<unsigned>(r.cp));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x",
                          static_cast<unsigned>(r.cp));
          }
          out += buf;
      }
    }
    i += r.len;
  }
  out += '"';
  return out;
}

std::string InvalidHostCharacter(std::string_view ch) {
  return "invalid character " + Quote(ch) + " in host name";
}

std::string InvalidEscape(std::string_view s, size_t at) {
  return "invalid URL escape " + Quote(s.substr(at, 3));
}

// Checks the percent escapes of a component that is dropped from the base
// address anyway (path, fragment): a malformed escape still makes the text
// no URL.
std::string CheckEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
      return InvalidEscape(s, i);
    }
    i += 2;
  }
  return {};
}

// ":" followed by decimal digits naming a usable TCP port, or nothing.
// An empty port after ":" is allowed (RFC 3986 permits it) and means the
// scheme's default.
bool ValidOptionalPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  unsigned long value = 0;
  for (char c : colonPort.substr(1)) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return colonPort.size() == 1 || value != 0;
}

std::string InvalidPort(std::string_view colonPort) {
  return "invalid port " + Quote(colonPort) + " after host";
}

// A registered name or an IPv4 address: unreserved characters, sub-delims,
// percent escapes of non-ASCII bytes and printable non-ASCII characters
// (internationalised names).
std::string CheckRegName(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    char c = name[i];
    if (c == '%') {
      if (i + 2 >= name.size() || !IsHex(name[i + 1]) || !IsHex(name[i + 2]) ||
          HexValue(name[i + 1]) < 8) {
        return InvalidEscape(name, i);
      }
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      if (!IsUnreserved(c) && !IsSubDelim(c)) {
        return InvalidHostCharacter(name.substr(i, 1));
      }
      ++i;
      continue;
    }
    text::Rune r = text::DecodeRune(name, i);
    if (r.cp == text::Rune::kInvalid || text::IsSpace(r.cp) ||
        !text::IsPrint(r.cp)) {
      return InvalidHostCharacter(name.substr(i, r.len));
    }
    i += r.len;
  }
  return {};
}

// The inside of "[...]": an IPv6 address, optionally followed by "%25" and
// a zone identifier (RFC 6874).
std::string CheckIPLiteral(std::string_view literal) {
  std::string_view addr = literal;
  std::string_view zone;
  if (size_t z = literal.find("%25"); z != std::string_view::npos) {
    addr = literal.substr(0, z);
    zone = literal.substr(z + 3);
    if (zone.empty()) return "missing zone identifier after \"%25\" in host";
  }
  unsigned char buf[16];
  std::string a(addr);
  if (::inet_pton(AF_INET6, a.c_str(), buf) != 1) {
    return "invalid IPv6 address " + Quote(addr) + " in host";
  }
  for (size_t i = 0; i < zone.size(); ++i) {
    if (zone[i] == '%') {
      if (i + 2 >= zone.size() || !IsHex(zone[i + 1]) || !IsHex(zone[i + 2])) {
        return InvalidEscape(zone, i);
      }
      i += 2;
    } else if (!IsUnreserved(zone[i])) {
      return InvalidHostCharacter(zone.substr(i, 1));
    }
  }
  return {};
}

struct Parsed {
  std::string scheme;    // lower case; empty when the text has none
  std::string hostname;  // as written; IPv6 literals keep their brackets
  std::string port;      // digits; empty when none was given
};

// Splits host[:port] and checks both. Returns the fault, or empty.
std::string ParseHost(std::string_view host, Parsed& out) {
  std::string_view name;
  std::string_view colonPort;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    colonPort = host.substr(close + 1);
    if (!ValidOptionalPort(colonPort)) return InvalidPort(colonPort);
    if (std::string fault = CheckIPLiteral(host.substr(1, close - 1));
        !fault.empty()) {
      return fault;
    }
    name = host.substr(0, close + 1);
  } else {
    size_t colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string_view::npos) {
      colonPort = host.substr(colon);
      if (!ValidOptionalPort(colonPort)) return InvalidPort(colonPort);
    }
    if (std::string fault = CheckRegName(name); !fault.empty()) return fault;
  }
  out.hostname = std::string(name);
  out.port =
      colonPort.empty() ? std::string() : std::string(colonPort.substr(1));
  return {};
}

bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '%' || c == '@')
      continue;
    return false;
  }
  return true;
}

// The authority: optional user information up to the last "@", then the
// host. Returns the fault, or empty.
std::string ParseAuthority(std::string_view authority, Parsed& out) {
  size_t at = authority.rfind('@');
  std::string_view host =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (std::string fault = ParseHost(host, out); !fault.empty()) return fault;
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return "invalid userinfo";
  return CheckEscapes(userinfo);
}

// Parses `s` as a URL reference (RFC 3986 generic syntax). Returns the
// fault, or empty with `out` filled.
std::string ParseURL(std::string_view s, Parsed& out) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return "invalid control character in URL";
    }
  }
  std::string_view rest = s;
  std::string_view fragment;
  bool hasFragment = false;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    hasFragment = true;
  }

  // The scheme: a letter, then letters, digits, "+", "-" or ".", before
  // the first ":". Anything else means the text has no scheme.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return "missing protocol scheme";
      out.scheme = text::ToLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    rest = rest.substr(0, q);  // the query is dropped unchecked
  }

  std::string_view path = rest;
  if (rest.empty() || rest[0] != '/') {
    if (!out.scheme.empty()) {
      // "scheme:opaque" has no authority and so no host.
      return {};
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return "first path segment in URL cannot contain colon";
    }
  } else if (rest.substr(0, 2) == "//" &&
             (!out.scheme.empty() || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    path = slash == std::string_view::npos ? std::string_view()
                                           : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (std::string fault = ParseAuthority(authority, out); !fault.empty())
      return fault;
  }
  if (std::string fault = CheckEscapes(path); !fault.empty()) return fault;
  if (hasFragment) return CheckEscapes(fragment);
  return {};
}

}  // namespace

errors::Result<std::string> normalizeBaseURL(std::string_view raw) {
  std::string_view trimmed = text::TrimSpace(raw);
  Parsed parsed;
  if (std::string fault = ParseURL(trimmed, parsed); !fault.empty()) {
    return errors::Error::New("parse " + Quote(trimmed) + ": " + fault);
  }
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return errors::Error::New("scheme must be http or https");
  }
  // A port alone ("http://:80") names no host either.
  if (parsed.hostname.empty()) return errors::Error::New("host is missing");
  std::string base = parsed.scheme + "://" + parsed.hostname;
  if (!parsed.port.empty()) base += ":" + parsed.port;
  return base;
}

}  // namespace vemra::validate
