#pragma once

// Putting the daemon under systemd and taking it away again. Both actions
// print their own lines on standard output, run every step whatever the
// outcome of the ones before, and never fail the process.
namespace vemra::install {

/// The action of `install`: writes the unit file, then reloads systemd,
/// enables the service and starts it. When the unit file cannot be written
/// nothing else is done.
void RunInstall();

/// The action of `uninstall`: stops and disables the service, removes the
/// unit file and reloads systemd. Leaves the installed program and the
/// configuration file in place.
void RunUninstall();

}  // namespace vemra::install
