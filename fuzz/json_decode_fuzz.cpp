// Decodes arbitrary bytes. Whatever decodes must encode to valid JSON that
// decodes again and re-encodes to the same bytes; a failure must carry a
// text that names its offset. A decoded object (or null) also goes through
// the incident translation, whose output must be an object that round-trips.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/json/json.h"
#include "internal/mapper/mapper.h"
#include "internal/text/utf8.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto r = vemra::text::DecodeRune(s, i);
    if (r.cp == vemra::text::Rune::kInvalid) return false;
    i += r.len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vemra::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = Decode(text);
  if (!first.ok()) {
    check(first.err().Text().find(" at offset ") != std::string::npos,
          "decode error names its offset");
    check(first.value().IsNull(), "failed decode leaves null");
    return 0;
  }
  const std::string once = Encode(first.value());
  check(validUTF8(once), "encoding is valid UTF-8");
  auto second = Decode(once);
  check(second.ok(), "encoding decodes again");
  check(Encode(second.value()) == once, "re-encoding is stable");
  const Value copy = first.value();
  check(Encode(copy) == once, "copy encodes like the original");

  const Value& record = first.value();
  if (record.IsObject() || record.IsNull()) {
    const std::string body = Encode(
        vemra::mapper::applyMapping(record.IsNull() ? nullptr : &record));
    auto decodedBody = Decode(body);
    check(decodedBody.ok() && decodedBody.value().IsObject(),
          "translation is an object");
    check(Encode(decodedBody.value()) == body, "translation round-trips");
  }
  return 0;
}
