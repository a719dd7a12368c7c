#include "internal/update/update.h"

#include <string>

#include "cmd/commands.h"

namespace vemra::cmd {

namespace {

// The value of "--version", set by the flag parser before the action runs.
std::string updateVersion;

}  // namespace

cli::Command NewUpdateCommand() {
  cli::Command c;
  c.name = "update";
  c.shortDesc = "Download the latest binary and restart the service";
  c.example =
      "  vemra-connect update\n"
      "  vemra-connect update --version v1.2.3";
  c.flags.push_back(
      {.name = "version",
       .usage = "Version to download (e.g. v1.2.3), defaults to latest",
       .defaultValue = "latest",
       .target = &updateVersion});
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    update::RunUpdate(updateVersion);
  };
  return c;
}

}  // namespace vemra::cmd
