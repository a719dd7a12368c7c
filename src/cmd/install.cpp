/*
 * Builds the "install" command row, whose action ignores any positional arguments and calls
 * install::RunInstall.
 */
#include "internal/install/install.h"

#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewInstallCommand() {
  cli::Command c;
  c.name = "install";
  c.shortDesc = "Install and start the systemd service";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunInstall();
  };
  return c;
}

}  // namespace vemra::cmd
