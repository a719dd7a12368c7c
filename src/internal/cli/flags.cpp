/*
 * Turns a command's argument words into flag values and positional words. ParseFlags first sets
 * every value target to its default and every switch to false. It then walks the words once, using
 * an index `next` that it shares with parseLong. Words starting with "--" go to parseLong, which
 * may move `next` on to take a value word, and other dash words go to parseShort. Switches and the
 * help flag take an optional "=value" read by parseTruth. The first error ends the walk, and any
 * targets already written keep their new values.
 */
#include "internal/cli/flags.h"

#include <optional>
#include <string_view>

#include "internal/cli/quote.h"

namespace vemra::cli {

namespace {

constexpr std::string_view kHelpName = "help";
constexpr char kHelpShorthand = 'h';

// Only these twelve exact spellings are accepted. Anything else, such as "yes" or the empty value
// of "--quiet=", gives nullopt, and the caller turns that into an error.
std::optional<bool> parseTruth(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" ||
      v == "True") {
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" ||
      v == "False") {
    return false;
  }
  return std::nullopt;
}

// `shown` is the flag as the message prints it, e.g. "-h, --help" for both help forms. Both the
// value and the flag go through QuoteString, so control bytes appear as escapes.
errors::Error invalidTruth(std::string_view value, std::string_view shown) {
  return errors::Error::New("invalid argument " + QuoteString(value) + " for " +
                            QuoteString(shown) +
                            " flag: expected true or false");
}

// Handles one word that starts with "--". `next` is the index of the word
// after it; a value flag that takes that word advances it.
errors::Error parseLong(const Command& cmd,
                        const std::vector<std::string>& args, size_t& next,
                        ParsedArgs& parsed) {
  // ParseFlags has already moved `next` past the flag word, so the flag word itself is one place
  // back.
  const std::string& word = args[next - 1];
  std::string_view body = std::string_view(word).substr(2);
  // Catches words like "---version" and "--=v". A bare "--" never gets here, because ParseFlags
  // treats it as the end of flags first.
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return errors::Error::New("bad flag syntax: " + word);
  }
  // Only the first '=' splits the word, so "--version=a=b" gives the value "a=b". When there is no
  // '=', eq is npos and the whole body becomes the name.
  size_t eq = body.find('=');
  std::string name(body.substr(0, eq));
  std::optional<std::string_view> inlineValue;
  if (eq != std::string_view::npos) inlineValue = body.substr(eq + 1);

  // The help name is checked before the command's own flags, so it matches ahead of any Flag of
  // that name.
  if (name == kHelpName) {
    bool on = true;
    if (inlineValue) {
      std::optional<bool> v = parseTruth(*inlineValue);
      if (!v) return invalidTruth(*inlineValue, "-h, --help");
      on = *v;
    }
    parsed.help = on;
    return {};
  }
  const Flag* flag = FindFlag(cmd, name);
  if (flag == nullptr) return errors::Error::New("unknown flag: --" + name);
  // A switch never takes the next word: "--quiet false" sets quiet to true and leaves "false" as a
  // positional word.
  if (flag->switchTarget != nullptr) {
    bool on = true;
    if (inlineValue) {
      std::optional<bool> v = parseTruth(*inlineValue);
      if (!v) return invalidTruth(*inlineValue, "--" + name);
      on = *v;
    }
    *flag->switchTarget = on;
    return {};
  }
  std::string value;
  if (inlineValue) {
    value = std::string(*inlineValue);
  } else if (next < args.size()) {
    // The next word is taken whatever it looks like, so "--version --help" sets the value
    // "--help". The post-increment makes ParseFlags skip that word.
    value = args[next++];
  } else {
    return errors::Error::New("flag needs an argument: " + word);
  }
  // A value flag with no target still takes its value word.
  if (flag->target != nullptr) *flag->target = value;
  return {};
}

// Handles one group of one-letter flags such as "-h". Only the help flag
// has a one-letter form.
errors::Error parseShort(const std::string& word, ParsedArgs& parsed) {
  std::string_view group = std::string_view(word).substr(1);
  for (size_t i = 0; i < group.size(); ++i) {
    // The first letter that is not 'h' fails. The message quotes that character and the whole
    // group, e.g. 'x' in -hx.
    if (group[i] != kHelpShorthand) {
      return errors::Error::New(
          "unknown shorthand flag: " + QuoteFirstChar(group.substr(i)) +
          " in -" + std::string(group));
    }
    // An '=' right after an 'h' turns the rest of the group into a truth value and ends the group.
    // "-h=false" sets help to false, and "-hh=0" does too.
    if (i + 1 < group.size() && group[i + 1] == '=') {
      std::string_view value = group.substr(i + 2);
      std::optional<bool> v = parseTruth(value);
      if (!v) return invalidTruth(value, "-h, --help");
      parsed.help = *v;
      return {};
    }
    parsed.help = true;
  }
  return {};
}

}  // namespace

// A linear scan with an exact, case-sensitive match; the first flag with that name is returned.
const Flag* FindFlag(const Command& cmd, const std::string& name) {
  for (const Flag& f : cmd.flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

errors::Result<ParsedArgs> ParseFlags(const Command& cmd,
                                      const std::vector<std::string>& args) {
  // Resetting first means each call starts from the defaults, and no value from an earlier call
  // carries over.
  for (const Flag& f : cmd.flags) {
    if (f.target != nullptr) *f.target = f.defaultValue;
    if (f.switchTarget != nullptr) *f.switchTarget = false;
  }
  ParsedArgs parsed;
  bool flagsEnded = false;
  size_t next = 0;
  while (next < args.size()) {
    const std::string& word = args[next++];
    // Words shorter than two bytes ("-" and ""), words not starting with '-', and every word after
    // "--" are positional.
    if (flagsEnded || word.size() < 2 || word[0] != '-') {
      parsed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      flagsEnded = true;
      continue;
    }
    // The word has at least two bytes here, so word[1] exists.
    errors::Error err = word[1] == '-' ? parseLong(cmd, args, next, parsed)
                                       : parseShort(word, parsed);
    // The walk stops at the first error, even if help was already set.
    if (err) return err;
  }
  return parsed;
}

}  // namespace vemra::cli
