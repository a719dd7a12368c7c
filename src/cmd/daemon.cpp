/*
 * Builds the "daemon" command row, whose action ignores any positional arguments and calls
 * daemon::RunDaemon.
 */
#include "internal/daemon/daemon.h"

#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewDaemonCommand() {
  cli::Command c;
  c.name = "daemon";
  c.shortDesc = "Run the file watcher in foreground mode";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    daemon::RunDaemon();
  };
  return c;
}

}  // namespace vemra::cmd
