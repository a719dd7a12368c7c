#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and Unicode character classes, as far as the program needs them:
// decoding with replacement of invalid bytes, White_Space trimming,
// printability for log quoting, and lower-casing of file extensions.
namespace vemra::text {

inline constexpr char32_t kReplacement = 0xFFFD;

/// One decoded character: `cp` is the code point, or kInvalid for a byte
/// that does not start a valid sequence (overlong forms, surrogates and
/// values past U+10FFFF included); `len` is the number of bytes consumed
/// (1 for an invalid byte).
struct Rune {
  static constexpr char32_t kInvalid = 0xFFFFFFFF;
  char32_t cp;
  size_t len;
};

/// Decodes the character starting at s[pos]; pos < s.size().
Rune DecodeRune(std::string_view s, size_t pos);

/// Appends the UTF-8 form of `cp` (a scalar value) to `out`.
void AppendUTF8(std::string& out, char32_t cp);

/// True when `cp` has the Unicode White_Space property.
bool IsSpace(char32_t cp);

/// True when `cp` is a graphic character or the ASCII space: letters,
/// marks, numbers, punctuation and symbols. Controls, format characters,
/// separators other than U+0020, surrogates, private use and
/// non-characters are not printable.
bool IsPrint(char32_t cp);

/// `s` without leading and trailing White_Space characters. Invalid bytes
/// are not white space.
std::string_view TrimSpace(std::string_view s);

/// True when TrimSpace(s) is empty.
inline bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

/// Simple Unicode lower-case mapping of every character; invalid bytes are
/// kept as they are. Covers ASCII, Latin-1, Latin Extended-A/B, Greek,
/// Cyrillic and the fullwidth Latin letters.
std::string ToLower(std::string_view s);

}  // namespace vemra::text
