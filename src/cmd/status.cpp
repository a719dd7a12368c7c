/*
 * Builds the "status" command row, whose action ignores any positional arguments and calls
 * install::RunStatus.
 */
#include "cmd/commands.h"
#include "internal/install/control.h"

namespace vemra::cmd {

cli::Command NewStatusCommand() {
  cli::Command c;
  c.name = "status";
  c.shortDesc = "Show the status of the vemra-connect service";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunStatus();
  };
  return c;
}

}  // namespace vemra::cmd
