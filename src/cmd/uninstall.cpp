#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewUninstallCommand() {
  cli::Command c;
  c.name = "uninstall";
  c.shortDesc = "Remove the service from systemd";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
