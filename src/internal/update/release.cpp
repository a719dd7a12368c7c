/*
 * Builds release download addresses, escaping the version so that it can fill only one path
 * segment.
 */
#include "internal/update/release.h"

namespace vemra::update {

std::string EscapePathSegment(std::string_view segment) {
  // Dots are unreserved unless the whole segment is dots: "1.2" stays as it is, while ".." becomes
  // "%2E%2E". An empty segment stays empty.
  const bool onlyDots = !segment.empty() && segment.find_first_not_of('.') ==
                                                std::string_view::npos;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                            c == '~' || (c == '.' && !onlyDots);
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      // Writes the high nibble, then the low one; a space, 0x20, gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string DownloadURL(std::string_view base, std::string_view version,
                        std::string_view arch) {
  std::string url(base);
  url += '/';
  url += EscapePathSegment(version);
  url += "/vemra-connect-";
  url += arch;
  return url;
}

}  // namespace vemra::update
