#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewUpdateCommand() {
  cli::Command c;
  c.name = "update";
  c.shortDesc = "Download the latest binary and restart the service";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
