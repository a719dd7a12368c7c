#include "internal/cli/execute.h"

#include <cerrno>
#include <set>
#include <string_view>

#include "internal/cli/completion.h"
#include "internal/cli/flags.h"
#include "internal/cli/help.h"
#include "internal/cli/quote.h"
#include "internal/cli/suggest.h"

namespace vemra::cli {

namespace {

void print(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
}

const Command* findChild(const Command& cmd, std::string_view name) {
  for (const Command& c : cmd.children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Long names of the flags anywhere in the tree that take a value.
void collectValueFlags(const Command& cmd, std::set<std::string>& names) {
  for (const Flag& f : cmd.flags) {
    if (f.switchTarget == nullptr) names.insert(f.name);
  }
  for (const Command& c : cmd.children) collectValueFlags(c, names);
}

struct Selection {
  const Command* cmd = nullptr;
  std::string path;               // names from the root, blank-separated
  std::vector<std::string> rest;  // the arguments minus the selecting words
  std::string unknownWord;        // set when a word named no subcommand
  bool unknown = false;
};

// Walks down the tree along the words of `args`. Flags are skipped, and so
// is the word after a long flag that takes a value (the program's only
// such flag, "--version", may be written before the command's name, as in
// "--version v1.2.3 update"). Empty words are never command names.
Selection selectCommand(const Command& root,
                        const std::vector<std::string>& args) {
  std::set<std::string> valueFlags;
  collectValueFlags(root, valueFlags);

  Selection sel{&root, root.name, args, {}, false};
  while (!sel.cmd->children.empty()) {
    size_t wordAt = sel.rest.size();
    for (size_t i = 0; i < sel.rest.size(); ++i) {
      const std::string& w = sel.rest[i];
      if (w == "--") break;
      if (w.starts_with("-")) {
        if (w.starts_with("--") && w.find('=') == std::string::npos &&
            valueFlags.count(w.substr(2)) > 0) {
          ++i;
        }
        continue;
      }
      if (w.empty()) continue;
      wordAt = i;
      break;
    }
    if (wordAt == sel.rest.size()) break;
    const Command* child = findChild(*sel.cmd, sel.rest[wordAt]);
    if (child == nullptr) {
      sel.unknown = true;
      sel.unknownWord = sel.rest[wordAt];
      break;
    }
    sel.rest.erase(sel.rest.begin() + static_cast<std::ptrdiff_t>(wordAt));
    sel.cmd = child;
    sel.path += " " + child->name;
  }
  return sel;
}

std::string unknownCommandMessage(const Selection& sel) {
  std::string msg = "Error: unknown command " + QuoteString(sel.unknownWord) +
                    " for " + QuoteString(sel.path);
  std::vector<std::string> suggestions =
      SuggestionsFor(*sel.cmd, sel.unknownWord);
  if (!suggestions.empty()) {
    msg += "\n\nDid you mean this?\n";
    for (const std::string& s : suggestions) msg += "\t" + s + "\n";
  }
  msg += "\nRun '" + sel.path + " --help' for usage.\n";
  return msg;
}

}  // namespace

Command NewHelpCommand(const Command& root, Writer out, Writer err) {
  Command help;
  help.name = "help";
  help.usageArgs = "[command]";
  help.shortDesc = "Help about any command";
  help.longDesc =
      "Help provides help for any command in the application.\n"
      "Simply type " +
      root.name + " help [path to command] for full details.";
  help.action = [&root, out, err](const Command&,
                                  const std::vector<std::string>& words) {
    const Command* topic = &root;
    std::string path = root.name;
    for (const std::string& w : words) {
      // Words after a command without subcommands are its arguments.
      if (topic->children.empty()) break;
      const Command* child = findChild(*topic, w);
      if (child == nullptr) {
        err("Unknown help topic " + QuoteWordList(words) + "\n" +
            UsageText(root, root.name));
        return;
      }
      topic = child;
      path += " " + child->name;
    }
    out(HelpText(*topic, path));
  };
  return help;
}

int Execute(Command root, const std::vector<std::string>& args,
            Streams streams) {
  // The first failure to write the output, kept with its reason: a help
  // screen or script that did not reach its reader (a full disk behind a
  // redirection, a closed descriptor) must not pass for success.
  int outErrno = 0;
  Writer out = [&](std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), streams.out) != text.size() &&
        outErrno == 0) {
      outErrno = errno != 0 ? errno : EIO;
    }
  };
  Writer err = [&](std::string_view text) { print(streams.err, text); };

  // `root` stays in this frame for the whole run, so the built-in commands
  // may refer to it.
  root.children.push_back(NewHelpCommand(root, out, err));
  root.children.push_back(NewCompletionCommand(root, out));

  int status = 0;
  Selection sel = selectCommand(root, args);
  if (sel.unknown) {
    err(unknownCommandMessage(sel));
    status = 1;
  } else {
    errors::Result<ParsedArgs> parsed = ParseFlags(*sel.cmd, sel.rest);
    if (!parsed.ok()) {
      err("Error: " + parsed.err().Text() + "\n" +
          UsageText(*sel.cmd, sel.path) + "\n");
      status = 1;
    } else if (parsed.value().help || !sel.cmd->action) {
      out(HelpText(*sel.cmd, sel.path));
    } else {
      sel.cmd->action(*sel.cmd, parsed.value().positional);
    }
  }

  if (std::fflush(streams.out) != 0 && outErrno == 0) outErrno = errno;
  // An action that printed through the same stream and failed leaves only
  // the stream's error flag; its reason is gone by now.
  if (outErrno == 0 && std::ferror(streams.out)) outErrno = EIO;
  if (outErrno != 0) {
    errors::Error e =
        errors::Error::FromErrno("write", "standard output", outErrno);
    err("Error: " + e.Text() + "\n");
    status = 1;
  }
  std::fflush(streams.err);
  return status;
}

}  // namespace vemra::cli
