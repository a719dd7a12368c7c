#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewLogsCommand() {
  cli::Command c;
  c.name = "logs";
  c.shortDesc = "Show recent service logs and follow output";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
