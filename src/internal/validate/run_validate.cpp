/*
 * Loads the configuration, then validates it, and stops at the first step that fails with exit
 * status 1; each outcome is a single line on standard output.
 */
#include "internal/validate/run_validate.h"

#include <cstdio>
#include <string>

#include "internal/validate/config.h"

namespace vemra::validate {
namespace {

// A raw fwrite, so error text is never read as a format string.
void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int RunValidate() {
  errors::Result<Config> loaded = LoadConfig();
  if (!loaded.ok()) {
    PrintLine("Failed to load configuration: " + loaded.err().Text());
    return 1;
  }
  if (errors::Error err = ValidateConfig(loaded.value())) {
    PrintLine("Configuration is invalid: " + err.Text());
    return 1;
  }
  PrintLine("Configuration is valid.");
  return 0;
}

}  // namespace vemra::validate
