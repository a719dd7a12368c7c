/*
 * Product-build definitions: paths come straight from the compiled-in constants and durations are
 * fixed, with no environment lookup, so nothing can redirect them at run time.
 */
#include "internal/settings/build_config.h"
#include "internal/settings/settings.h"

namespace vemra::settings {

std::string ConfigPath() { return kConfigPath; }
std::string UnitPath() { return kUnitPath; }
std::string InstalledProgramPath() { return kInstalledProgram; }
// Same constant as InstalledProgramPath; only the test build moves the path.
std::string InstalledProgramName() { return kInstalledProgram; }
std::string ReleaseBase() { return kReleaseBase; }

std::chrono::milliseconds DebounceDuration() {
  return std::chrono::seconds(2);
}
std::chrono::milliseconds UploadInitialDelay() {
  return std::chrono::seconds(1);
}
std::chrono::milliseconds HTTPTimeout() { return std::chrono::seconds(30); }

bool IsTestBuild() { return false; }

}  // namespace vemra::settings
