#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewStatusCommand() {
  cli::Command c;
  c.name = "status";
  c.shortDesc = "Show the status of the vemra-connect service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
