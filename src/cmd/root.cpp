#include <cstdio>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "internal/cli/execute.h"

namespace vemra::cmd {

namespace {

// The root command: the executable itself. Its aliases are only shown in
// its help; none of them selects anything on the command line.
cli::Command newRootCommand() {
  cli::Command root;
  root.name = "vemra-connect";
  root.aliases = {"quovex-vemra-connect", "qzv", "qwvd", "vemrac"};
  root.shortDesc = "Watches directories and uploads files to APIs";
  root.longDesc =
      "A lightweight Raspberry Pi tool that automatically uploads PDF and "
      "JSON files to the Quovex API.";
  // Registration order: suggestions for mistyped names follow it.
  root.children = {
      NewConfigCommand(), NewDaemonCommand(),   NewInstallCommand(),
      NewLogsCommand(),   NewRestartCommand(),  NewStartCommand(),
      NewStatusCommand(), NewStopCommand(),     NewUninstallCommand(),
      NewUpdateCommand(), NewValidateCommand(), NewVersionCommand(),
  };
  return root;
}

}  // namespace

int Execute(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // The facility prints on stdout, as the actions do, and flushes it (and
  // checks that it was written) before it returns.
  return cli::Execute(newRootCommand(), args, {stdout, stderr});
}

}  // namespace vemra::cmd
