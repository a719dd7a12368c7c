#pragma once

#include <string>

#include "internal/cli/command.h"

namespace vemra::cli {

/// The help screen of `cmd`, whose command path (the root's name and the
/// names of the commands that lead to it, separated by blanks) is `path`:
/// its long description (or its short one) and an empty line, then
/// UsageText.
std::string HelpText(const Command& cmd, const std::string& path);

/// The usage of `cmd`, ending with a line end: the usage lines, the
/// aliases, the examples, the subcommands sorted by name, the flags sorted
/// by name (the help flag among them) and, for a command with
/// subcommands, the hint to ask for their help.
std::string UsageText(const Command& cmd, const std::string& path);

/// The line that shows how `cmd` is typed: its path, its usage words and
/// "[flags]".
std::string UseLine(const Command& cmd, const std::string& path);

}  // namespace vemra::cli
