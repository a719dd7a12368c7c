#include "internal/install/control.h"

#include "internal/helper/process.h"
#include "internal/install/unit.h"

namespace vemra::install {

// The outcomes are dropped on purpose: the operator has already seen what
// the program had to say on the terminal.
void RunStart() {
  (void)helper::RunAttached("systemctl", {"start", kServiceName});
}
void RunStop() {
  (void)helper::RunAttached("systemctl", {"stop", kServiceName});
}
void RunRestart() {
  (void)helper::RunAttached("systemctl", {"restart", kServiceName});
}
void RunStatus() {
  (void)helper::RunAttached("systemctl", {"status", kServiceName});
}
void RunLogs() {
  (void)helper::RunAttached("journalctl",
                            {"-u", kServiceName, "-f", "-n", "50"});
}

}  // namespace vemra::install
