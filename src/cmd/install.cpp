#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewInstallCommand() {
  cli::Command c;
  c.name = "install";
  c.shortDesc = "Install and start the systemd service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
