#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/command.h"

namespace vemra::cli {

/// The least number of single-character insertions, deletions and
/// substitutions that turn `a` into `b`, letter case ignored. Characters
/// are UTF-8 characters; an invalid byte counts as one character.
size_t EditDistance(std::string_view a, std::string_view b);

/// The subcommands of `parent` that a mistyped `word` may have meant, in
/// registration order: those at most two edits away from it and those
/// whose name begins with it, letter case ignored. The facility's `help`
/// command is never suggested.
std::vector<std::string> SuggestionsFor(const Command& parent,
                                        std::string_view word);

}  // namespace vemra::cli
