/*
 * Byte-level UTF-8 decoding and encoding, plus Unicode classifiers written as explicit code-point
 * ranges. DecodeRune is the building block: TrimSpace and ToLower walk a string with it and treat
 * each invalid byte as a one-byte unit. IsSpace decides trimming, while LowerRune and AppendUTF8
 * rebuild the lower-cased text.
 */
#include "internal/text/utf8.h"

namespace vemra::text {

// Example: for E2 82 AC the lead byte 0xE2 gives need 2 and cp 0x2. The continuation bytes then
// give (0x2<<6)|0x02 = 0x82 and (0x82<<6)|0x2C = 0x20AC, which is at least min 0x800, so the
// result is {0x20AC, 3}.
Rune DecodeRune(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF fall to the invalid branch, as do stray continuation
  // bytes 0x80..0xBF; C0 and C1 could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {Rune::kInvalid, 1};
  }
  for (size_t i = 1; i <= need; ++i) {
    // A sequence cut off by the end of `s` is invalid, and only its lead byte is consumed, so the
    // caller resumes at the next byte.
    if (pos + i >= s.size()) return {Rune::kInvalid, 1};
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {Rune::kInvalid, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms the lead byte cannot catch: E0 80 80 decodes to 0, below 0x800.
  // F4 90 80 80 decodes to 0x110000 and fails the upper bound.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {Rune::kInvalid, 1};
  }
  return {cp, need + 1};
}

// Expects a scalar value; the byte count follows the range, e.g. 0x20AC < 0x10000 gives E2 82 AC.
void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool IsPrint(char32_t cp) {
  if (cp == 0x20) return true;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return false;
  if (IsSpace(cp)) return false;
  if (cp == 0xAD) return false;                       // soft hyphen (format)
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;     // surrogates
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;     // private use
  if (cp >= 0xF0000) return false;                    // private use planes
  // Masking catches U+xFFFE and U+xFFFF in every plane: 0x1FFFF & 0xFFFE = 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return false;          // non-characters
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;     // non-characters
  if (cp >= 0x200B && cp <= 0x200F) return false;     // zero-width, marks
  if (cp >= 0x202A && cp <= 0x202E) return false;     // bidi embedding
  if (cp >= 0x2060 && cp <= 0x206F) return false;     // invisible operators
  if (cp == 0xFEFF) return false;                     // byte-order mark
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;     // annotation
  if (cp == 0x061C || cp == 0x180E) return false;     // format
  if (cp >= 0x0600 && cp <= 0x0605) return false;     // Arabic format
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;   // tags
  return true;
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    Rune r = DecodeRune(s, start);
    if (r.cp == Rune::kInvalid || !IsSpace(r.cp)) break;
    start += r.len;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t p = end - 1;
    // Steps back over at most three continuation bytes, then decodes. If that character does not
    // end exactly at `end`, the tail is invalid or cut and trimming stops. For "\xff " the space
    // goes, then 0xFF decodes as invalid and stays.
    while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 &&
           end - p < 4) {
      --p;
    }
    Rune r = DecodeRune(s, p);
    if (r.cp == Rune::kInvalid || p + r.len != end || !IsSpace(r.cp)) break;
    end = p;
  }
  return s.substr(start, end - start);
}

namespace {

// Returns `c` unchanged when no rule applies. The exceptions 0x130 and 0x178 and the odd-aligned
// runs are checked before the even-capital rule for 0x100..0x17F, which would pair them the other
// way; 0x141 is odd, so it maps to 0x142.
char32_t LowerRune(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // Latin-1: À..Þ except ×.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // Latin Extended-A: pairs, with the exceptions of the dotted/dotless i
  // and the odd-aligned run 0x139..0x148 and 0x179..0x17E.
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return (c % 2 == 1) ? c + 1 : c;
  }
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Latin Extended-B, the regular pairs.
  if (c >= 0x1CD && c <= 0x1DC) return (c % 2 == 1) ? c + 1 : c;
  if ((c >= 0x1DE && c <= 0x1EF) || (c >= 0x1F8 && c <= 0x21F) ||
      (c >= 0x222 && c <= 0x233) || (c >= 0x246 && c <= 0x24F)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Greek capitals.
  if (c == 0x386) return 0x3AC;
  // Worked: 0x388 + 37 = 0x3AD and 0x38E + 63 = 0x3CD; 0x3A2 is left out of the +32 range.
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  // Cyrillic.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
      (c >= 0x4D0 && c <= 0x52F)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Latin Extended Additional.
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c == 0x1E9E) return 0xDF;
  // Fullwidth Latin capitals.
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

// Invalid bytes are copied one at a time because DecodeRune consumes one byte for them, so
// ill-formed input keeps its bytes. A valid character may change length: 0x130 (two bytes) becomes
// 'i' (one byte).
std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    if (r.cp == Rune::kInvalid) {
      out += s[i];
    } else {
      AppendUTF8(out, LowerRune(r.cp));
    }
    i += r.len;
  }
  return out;
}

}  // namespace vemra::text
