/*
 * Builds the "stop" command row, whose action ignores any positional arguments and calls
 * install::RunStop.
 */
#include "cmd/commands.h"
#include "internal/install/control.h"

namespace vemra::cmd {

cli::Command NewStopCommand() {
  cli::Command c;
  c.name = "stop";
  c.shortDesc = "Stop the vemra-connect service";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunStop();
  };
  return c;
}

}  // namespace vemra::cmd
