#pragma once

// The terminal commands of the service: each is one attached run of
// systemctl or journalctl whose output the operator sees directly. The
// outcome of the program is not reported and never changes the exit
// status; when the program cannot be started nothing is printed.
namespace vemra::install {

/// systemctl start vemra-connect.service
void RunStart();
/// systemctl stop vemra-connect.service
void RunStop();
/// systemctl restart vemra-connect.service
void RunRestart();
/// systemctl status vemra-connect.service
void RunStatus();
/// journalctl -u vemra-connect.service -f -n 50: the last 50 entries, then
/// follows until journalctl ends. An interrupt from the terminal ends both
/// journalctl and this process; nothing here catches it.
void RunLogs();

}  // namespace vemra::install
