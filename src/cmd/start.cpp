#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewStartCommand() {
  cli::Command c;
  c.name = "start";
  c.shortDesc = "Start the vemra-connect service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
