#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewValidateCommand() {
  cli::Command c;
  c.name = "validate";
  c.shortDesc = "Validate configuration and directory accessibility";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
