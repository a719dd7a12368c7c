#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewVersionCommand() {
  cli::Command c;
  c.name = "version";
  c.shortDesc = "Show the installed version";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
