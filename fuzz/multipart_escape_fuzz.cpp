// Escapes arbitrary names for a quoted Content-Disposition parameter. The
// result must stay one header line (no CR, no LF) and one quoted string (no
// quotation mark that is not escaped, no dangling backslash), and reading
// the escapes back must give the name again up to the %0D/%0A spelling.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string esc = vemra::uploader::escapeQuotedName(name);
  check(esc.find('\r') == std::string::npos, "no raw CR");
  check(esc.find('\n') == std::string::npos, "no raw LF");

  // Read it back as a receiver would: a backslash takes the next byte
  // literally; %0D/%0A stand for the line breaks that had to go.
  std::string back;
  for (size_t i = 0; i < esc.size(); ++i) {
    const char c = esc[i];
    if (c == '\\') {
      check(i + 1 < esc.size(), "no dangling backslash");
      check(esc[i + 1] == '\\' || esc[i + 1] == '"',
            "only \\\\ and \\\" escapes");
      back += esc[++i];
    } else {
      check(c != '"', "no unescaped quotation mark");
      back += c;
    }
  }
  std::string expected;
  for (char c : name) {
    if (c == '\r') {
      expected += "%0D";
    } else if (c == '\n') {
      expected += "%0A";
    } else {
      expected += c;
    }
  }
  check(back == expected, "escapes read back to the name");

  // The whole header line keeps exactly the two quotes of the parameter.
  const std::string line =
      "Content-Disposition: form-data; name=\"file\"; filename=\"" + esc +
      "\"\r\n";
  check(line.find("\r\n") == line.size() - 2, "one header line");
  return 0;
}
