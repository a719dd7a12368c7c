/*
 * Builds the "uninstall" command row, whose action ignores any positional arguments and calls
 * install::RunUninstall.
 */
#include "cmd/commands.h"
#include "internal/install/install.h"

namespace vemra::cmd {

cli::Command NewUninstallCommand() {
  cli::Command c;
  c.name = "uninstall";
  c.shortDesc = "Remove the service from systemd";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunUninstall();
  };
  return c;
}

}  // namespace vemra::cmd
