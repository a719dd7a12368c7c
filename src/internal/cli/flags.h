#pragma once

#include <string>
#include <vector>

#include "internal/cli/command.h"
#include "internal/errors/error.h"

namespace vemra::cli {

/// What is left of a command's arguments once its flags are taken out.
struct ParsedArgs {
  bool help = false;                    // "-h" or "--help" was given
  std::vector<std::string> positional;  // in the order typed
};

/// Parses `args` (the command line without the words that selected `cmd`)
/// against the flags of `cmd` and the help flag. Sets every flag's target,
/// to the typed value or to its default. A word after "--" and a lone "-"
/// are positional. A value flag takes the rest after "=" or the next word,
/// whatever it looks like.
///
/// On failure returns the error whose text is the message shown to the
/// operator: "unknown flag: --NAME", "unknown shorthand flag: 'C' in
/// -GROUP", "flag needs an argument: --NAME", "bad flag syntax: WORD" or
/// "invalid argument ..." for a switch given a value that is not a truth
/// value. The first faulty flag wins, even over an earlier help flag.
errors::Result<ParsedArgs> ParseFlags(const Command& cmd,
                                      const std::vector<std::string>& args);

/// The flag of `cmd` named `name` (long form without dashes), or nullptr.
/// The built-in help flag is not a Flag and is not found here.
const Flag* FindFlag(const Command& cmd, const std::string& name);

}  // namespace vemra::cli
