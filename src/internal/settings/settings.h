#pragma once

#include <chrono>
#include <string>

// The fixed system paths and durations of the program.
//
// The product build returns the compiled-in values and nothing else. The
// test build (the `vemra-connect-testing` binary and the unit tests) places
// every system path under the directory named by VEMRA_TEST_ROOT and lets
// tests shorten the durations, so that no test ever touches the machine's
// real /etc or /usr/local/bin and no test waits for the product's pauses.
namespace vemra::settings {

/// "/etc/quovex-vemra-connect.json" in the product.
std::string ConfigPath();
/// "/etc/systemd/system/vemra-connect.service" in the product.
std::string UnitPath();
/// "/usr/local/bin/vemra-connect" in the product. The unit's ExecStart and
/// the uninstall hint always name the product path (InstalledProgramName),
/// since that is what systemd sees on the operator's machine.
std::string InstalledProgramPath();
/// The installed program path as an operator reads it, never redirected.
std::string InstalledProgramName();
/// The release base of the self-update, without a trailing "/".
std::string ReleaseBase();

/// The quiet period before a file is taken (2 s).
std::chrono::milliseconds DebounceDuration();
/// The first retry pause (1 s); later pauses double it.
std::chrono::milliseconds UploadInitialDelay();
/// The overall time-out of one HTTP exchange (30 s).
std::chrono::milliseconds HTTPTimeout();

/// True in the test build.
bool IsTestBuild();

}  // namespace vemra::settings
