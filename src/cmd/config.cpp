/*
 * Builds the "config" command row, whose action ignores any positional arguments and calls
 * config::RunConfig.
 */
#include "internal/config/config.h"

#include "cmd/commands.h"

namespace vemra::cmd {

cli::Command NewConfigCommand() {
  cli::Command c;
  c.name = "config";
  c.shortDesc = "Create or update the local configuration";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    config::RunConfig();
  };
  return c;
}

}  // namespace vemra::cmd
