/*
 * Builds the "start" command row, whose action ignores any positional arguments and calls
 * install::RunStart.
 */
#include "cmd/commands.h"
#include "internal/install/control.h"

namespace vemra::cmd {

cli::Command NewStartCommand() {
  cli::Command c;
  c.name = "start";
  c.shortDesc = "Start the vemra-connect service";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    install::RunStart();
  };
  return c;
}

}  // namespace vemra::cmd
