#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vemra::cli {

/// A flag that takes a text value (the only kind the program defines
/// besides the built-in help flag).
struct Flag {
  std::string name;          // long form without dashes, e.g. "version"
  std::string usage;         // usage text shown in help
  std::string defaultValue;  // shown as (default "...") when not empty
  std::string* target = nullptr;  // receives the parsed (or default) value
};

struct Command;

/// An action receives its command and the positional arguments left after
/// flag parsing. Actions print their own messages; one that must fail the
/// process ends it itself.
using Action =
    std::function<void(const Command&, const std::vector<std::string>&)>;

/// One command of the command tree. Rows are plain values built by the
/// command files and handed to the root in registration order.
struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string shortDesc;
  std::string longDesc;
  std::string example;
  Action action;  // empty: the command only shows its help
  std::vector<Flag> flags;
  std::vector<Command> children;
};

}  // namespace vemra::cli
