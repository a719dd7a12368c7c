#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewRestartCommand() {
  cli::Command c;
  c.name = "restart";
  c.shortDesc = "Restart the vemra-connect service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
