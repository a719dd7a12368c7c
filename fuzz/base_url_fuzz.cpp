// Fuzzes the reduction of an API address to its base address: no input may
// crash it, and every base address it returns must be its own normal form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/validate/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  vemra::errors::Result<std::string> base =
      vemra::validate::normalizeBaseURL(raw);
  if (!base.ok()) {
    if (base.err().Text().empty()) std::abort();
    return 0;
  }
  const std::string& once = base.value();
  if (once.rfind("http://", 0) != 0 && once.rfind("https://", 0) != 0)
    std::abort();
  if (once.back() == '/') std::abort();
  vemra::errors::Result<std::string> again =
      vemra::validate::normalizeBaseURL(once);
  if (!again.ok() || again.value() != once) {
    std::fprintf(
        stderr, "not idempotent: %s -> %s\n", once.c_str(),
        again.ok() ? again.value().c_str() : again.err().Text().c_str());
    std::abort();
  }
  return 0;
}
