#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewStopCommand() {
  cli::Command c;
  c.name = "stop";
  c.shortDesc = "Stop the vemra-connect service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
