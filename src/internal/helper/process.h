#pragma once

#include <string>
#include <vector>

#include "internal/errors/error.h"

// Running external programs (systemctl, journalctl, curl) without a shell.
//
// Both kinds of run look `program` up in the search path of the inherited
// PATH, hand it exactly `args` (no shell, no word splitting, no globbing),
// let it inherit the environment and the working directory, give it the
// null device as standard input and wait for it to end. The child starts
// with no blocked signals and the default action for the usual terminal and
// pipe signals, and with no descriptor of ours besides the three standard
// ones. Callable from any thread; the commands that use them run on the
// main thread.
namespace vemra::helper {

/// An attached run: the child writes to this process's own standard output
/// and standard error (the same open files, so it sees the terminal when
/// there is one). Buffered standard output is flushed first so that lines
/// come out in order. The outcome is returned for tests and diagnostics;
/// the commands that make attached runs ignore it.
errors::Error RunAttached(const std::string& program,
                          const std::vector<std::string>& args);

/// A quiet run: standard input, output and error of the child are all the
/// null device. Returns success when the program started and exited with
/// status 0; otherwise an error whose text says why:
///   exec: "<program>": executable file not found in $PATH
///   exit status <n>
///   signal: <description>   (e.g. "signal: killed")
errors::Error RunQuiet(const std::string& program,
                       const std::vector<std::string>& args);

/// A quiet run of "systemctl" with `args`.
errors::Error RunSystemctl(const std::vector<std::string>& args);

}  // namespace vemra::helper
