/*
 * Builds the "restart" command row, whose action ignores any positional arguments and calls
 * install::RunRestart.
 */
#include "cmd/commands.h"
#include "internal/install/control.h"

namespace vemra::cmd {

cli::Command NewRestartCommand() {
  cli::Command c;
  c.name = "restart";
  c.shortDesc = "Restart the vemra-connect service";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunRestart();
  };
  return c;
}

}  // namespace vemra::cmd
