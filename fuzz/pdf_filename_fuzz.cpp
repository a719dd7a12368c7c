// Derives the incident identifier from arbitrary paths and compares it with
// a plain reference written from the rule itself: base name, extension cut
// at the last ".", text cut at the last "_", every "-" a blank.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/uploader/multipart.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::string reference(std::string_view path) {
  if (path.empty()) return "";  // base name "." has its dot cut
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string base(path.substr(0, end));
  if (base != "/") {
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
  }
  size_t cut = base.size();
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i] == '.') cut = i;
  }
  base.resize(cut);
  cut = base.size();
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i] == '_') cut = i;
  }
  base.resize(cut);
  std::string out;
  for (char c : base) out += c == '-' ? ' ' : c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string id = vemra::uploader::parsePdfFilename(path);
  check(id == reference(path), "identifier follows the rule");
  check(id.find('-') == std::string::npos, "no hyphen survives");
  check(id.size() <= path.size(), "identifier is never longer than the path");
  check(id.find('/') == std::string::npos || id == "/",
        "only a root path keeps a slash");
  return 0;
}
