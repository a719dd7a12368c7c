#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewConfigCommand() {
  cli::Command c;
  c.name = "config";
  c.shortDesc = "Create or update the local configuration";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
