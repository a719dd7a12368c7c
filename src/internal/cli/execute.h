#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "internal/cli/command.h"

namespace vemra::cli {

/// Where the facility prints. Help goes to `out`; command-line errors, and
/// the usage that follows them, to `err`. Not owned.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

/// Runs one command line against `root`, whose children are the program's
/// commands in registration order. The facility first adds its own `help`
/// and `completion` commands behind them, then:
///  - selects a command by the words of `args` (the arguments after the
///    program's name), setting flags aside: each word must be the exact
///    name of a subcommand of the command selected so far, letter case
///    included; aliases select nothing; "--" ends the selection;
///  - parses the selected command's flags (ParseFlags);
///  - prints the help of the selected command when asked for, or when it
///    has no action; otherwise runs the action with the positional words.
/// Returns the exit status: 1 for a word that names no command, for a
/// faulty flag and when `streams.out` could not be written (all reported
/// on `streams.err`), 0 otherwise. An action that must fail the process
/// ends it itself. `streams.out` is flushed before returning.
int Execute(Command root, const std::vector<std::string>& args,
            Streams streams = {});

/// The facility's `help` command for `root`: `help [command]` prints the
/// help of the command that the words name through `out`, or, for words
/// that name none, "Unknown help topic [`w1` `w2`]" and the root's usage
/// through `err`. `root` must be the root this command is added to and
/// must outlive every run of it.
Command NewHelpCommand(const Command& root, Writer out, Writer err);

}  // namespace vemra::cli
