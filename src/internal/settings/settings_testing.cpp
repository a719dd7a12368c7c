#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal/settings/build_config.h"
#include "internal/settings/settings.h"

// Test build only: see settings.h. Without VEMRA_TEST_ROOT the system paths
// point into a directory that cannot exist, so a forgotten variable makes a
// test fail instead of writing to the real machine.
namespace vemra::settings {
namespace {

std::string Root() {
  const char* root = std::getenv("VEMRA_TEST_ROOT");
  if (root == nullptr || *root == '\0') return "/nonexistent-vemra-test-root";
  return root;
}

std::chrono::milliseconds FromEnv(const char* name,
                                  std::chrono::milliseconds fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long long ms = std::strtoll(v, &end, 10);
  if (end == v || *end != '\0' || ms < 0) return fallback;
  return std::chrono::milliseconds(ms);
}

}  // namespace

std::string ConfigPath() { return Root() + kConfigPath; }
std::string UnitPath() { return Root() + kUnitPath; }
std::string InstalledProgramPath() { return Root() + kInstalledProgram; }
std::string InstalledProgramName() { return kInstalledProgram; }
std::string ReleaseBase() {
  const char* base = std::getenv("VEMRA_TEST_RELEASE_BASE");
  return (base != nullptr && *base != '\0') ? base : kReleaseBase;
}

std::chrono::milliseconds DebounceDuration() {
  return FromEnv("VEMRA_TEST_DEBOUNCE_MS", std::chrono::seconds(2));
}
std::chrono::milliseconds UploadInitialDelay() {
  return FromEnv("VEMRA_TEST_RETRY_BASE_MS", std::chrono::seconds(1));
}
std::chrono::milliseconds HTTPTimeout() {
  return FromEnv("VEMRA_TEST_HTTP_TIMEOUT_MS", std::chrono::seconds(30));
}

bool IsTestBuild() { return true; }

}  // namespace vemra::settings
