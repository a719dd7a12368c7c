#pragma once

#include <string>

#include "internal/cli/command.h"

namespace vemra::cli {

enum class Shell { kBash, kZsh, kFish, kPowerShell };

/// A completion script for `shell` that completes the command line of
/// `root`: subcommand names at every level, the topics of a `help`
/// subcommand of the root, and the flags of the selected command when the
/// word begins with "-". A flag's value is never completed. With
/// `descriptions`, candidates carry their short description (commands) or
/// usage text (flags).
///
/// The script is plain text generated from the tree; it asks the program
/// nothing when it runs.
std::string CompletionScript(Shell shell, const Command& root,
                             bool descriptions);

/// The facility's `completion` command with one subcommand per shell
/// (bash, zsh, fish, powershell), each printing its script through `out`.
/// `root` is the tree whose scripts they print: it must be the root this
/// command is added to, and it must outlive every run of the returned
/// command (the scripts are generated when the action runs, so they see
/// every command added after this one).
Command NewCompletionCommand(const Command& root, Writer out);

}  // namespace vemra::cli
