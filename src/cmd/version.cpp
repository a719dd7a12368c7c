/*
 * Builds the "version" command row, whose action prints settings::kVersion and an OS/architecture
 * pair taken from cli::OSName and cli::ArchName to stdout.
 */
#include <cstdio>

#include "cmd/commands.h"
#include "internal/cli/platform.h"
#include "internal/settings/build_config.h"

namespace vemra::cmd {

cli::Command NewVersionCommand() {
  cli::Command c;
  c.name = "version";
  c.shortDesc = "Show the installed version";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    std::printf("vemra-connect Version: %s\n", settings::kVersion);
    std::printf("Architecture: %s/%s\n", cli::OSName(), cli::ArchName());
  };
  return c;
}

}  // namespace vemra::cmd
