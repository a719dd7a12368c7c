#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vemra::cli {

/// A flag of one command, written with its long form only ("--name").
/// Most flags take a text value ("--name v" or "--name=v"); a switch (a
/// flag with `switchTarget` set) takes none. Every command also has the
/// built-in help flag "-h, --help", which is not listed here.
struct Flag {
  std::string name;          // long form without dashes, e.g. "version"
  std::string usage;         // usage text shown in help
  std::string defaultValue;  // shown as (default "...") when not empty
  /// Receives the parsed value, or `defaultValue` when the flag is not
  /// given. Not owned; must outlive the run of the command line.
  std::string* target = nullptr;
  /// When set, the flag is a switch: it takes no value (or "=true" /
  /// "=false") and this receives whether it was given. Not owned.
  bool* switchTarget = nullptr;
};

struct Command;

/// An action receives its command and the positional arguments left after
/// flag parsing. Actions print their own messages; one that must fail the
/// process ends it itself.
using Action =
    std::function<void(const Command&, const std::vector<std::string>&)>;

/// Where the facility's own commands print their texts.
using Writer = std::function<void(std::string_view)>;

/// One command of the command tree. Rows are plain values built by the
/// command files and handed to the root in registration order.
struct Command {
  std::string name;
  /// Words after the name in the usage line, e.g. "[command]" for `help`.
  std::string usageArgs;
  std::vector<std::string> aliases;  // shown in help only; never parsed
  std::string shortDesc;
  std::string longDesc;
  std::string example;
  Action action;  // empty: the command only shows its help
  std::vector<Flag> flags;
  /// Subcommands in registration order (suggestions keep this order; help
  /// and completion lists are sorted by name).
  std::vector<Command> children;
};

}  // namespace vemra::cli
