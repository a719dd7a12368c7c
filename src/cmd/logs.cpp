/*
 * Builds the "logs" command row, whose action ignores any positional arguments and calls
 * install::RunLogs.
 */
#include "cmd/commands.h"
#include "internal/install/control.h"

namespace vemra::cmd {

cli::Command NewLogsCommand() {
  cli::Command c;
  c.name = "logs";
  c.shortDesc = "Show recent service logs and follow output";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunLogs();
  };
  return c;
}

}  // namespace vemra::cmd
