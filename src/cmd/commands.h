#pragma once

#include "internal/cli/command.h"

// The command rows, one per command file, in registration order. Each
// New...Command() builds its row: name, short description, flags, action.
namespace vemra::cmd {

cli::Command NewConfigCommand();
cli::Command NewDaemonCommand();
cli::Command NewInstallCommand();
cli::Command NewLogsCommand();
cli::Command NewRestartCommand();
cli::Command NewStartCommand();
cli::Command NewStatusCommand();
cli::Command NewStopCommand();
cli::Command NewUninstallCommand();
cli::Command NewUpdateCommand();
cli::Command NewValidateCommand();
cli::Command NewVersionCommand();

/// Builds the root command, selects a command from argv, parses its flags
/// and runs its action. Returns the process's exit status: 1 when the
/// command line cannot be parsed, 0 otherwise (actions that must fail the
/// process end it themselves).
int Execute(int argc, char** argv);

}  // namespace vemra::cmd
