#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewDaemonCommand() {
  cli::Command c;
  c.name = "daemon";
  c.shortDesc = "Run the file watcher in foreground mode";
  // The action arrives with its own issue.
  c.action = [](const cli::Command&, const std::vector<std::string>&) {};
  return c;
}

}  // namespace vemra::cmd
