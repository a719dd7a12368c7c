/*
 * Builds help and usage screens from a Command. HelpText puts the trimmed description ahead of
 * UsageText. UsageText joins its sections with blank lines and leaves out the empty ones. The
 * Flags section always appears, because the help flag is always listed. Column widths are counted
 * in characters by charCount, not in bytes, and flagLines starts the usage texts three blanks
 * after the widest flag form.
 */
#include "internal/cli/help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "internal/cli/quote.h"
#include "internal/text/utf8.h"

namespace vemra::cli {

namespace {

// Subcommand names are padded to at least this width, so that short lists
// line up like long ones.
constexpr size_t kMinNameColumn = 11;
// Blanks between the widest flag form and the flag usage texts.
constexpr size_t kFlagUsageGap = 3;

// Each step advances by the decoded rune's length and counts one; for "ab", n ends at 2.
size_t charCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += text::DecodeRune(s, i).len;
  return n;
}

// Pads with blanks up to `width` characters and returns a longer string whole. "a-very-long-name"
// at width 16 gets no blank.
std::string padRight(const std::string& s, size_t width) {
  size_t n = charCount(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// `s` without trailing white space (Unicode White_Space).
std::string_view trimRight(std::string_view s) {
  // end marks the byte after the last character that is not white space. A byte that fails to
  // decode is kept as if it were not a space.
  size_t end = 0;
  for (size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    i += r.len;
    if (r.cp == text::Rune::kInvalid || !text::IsSpace(r.cp)) end = i;
  }
  return s.substr(0, end);
}

struct FlagLine {
  std::string name;   // sort key
  std::string forms;  // "  -h, --help" or "      --version string"
  std::string usage;
};

std::string flagLines(const Command& cmd) {
  std::vector<FlagLine> lines;
  // Every command gets the help line here, and it is sorted with the others under the name "help".
  lines.push_back({"help", "  -h, --help", "help for " + cmd.name});
  for (const Flag& f : cmd.flags) {
    FlagLine line{f.name, "      --" + f.name, f.usage};
    // Only value flags get the " string" type word and a default note. An empty default adds no
    // note.
    if (f.switchTarget == nullptr) {
      line.forms += " string";
      if (!f.defaultValue.empty()) {
        line.usage += " (default " + QuoteString(f.defaultValue) + ")";
      }
    }
    lines.push_back(std::move(line));
  }
  // Names compare by bytes, so upper-case names sort before lower-case ones.
  std::sort(
      lines.begin(), lines.end(),
      [](const FlagLine& a, const FlagLine& b) { return a.name < b.name; });
  // For "  -h, --help" (12 characters) and "      --version string" (22), the width is 22, so
  // usages start after 22 + 3 = 25 blanks' worth of columns.
  size_t width = 0;
  for (const FlagLine& l : lines) width = std::max(width, charCount(l.forms));
  const std::string indent(width + kFlagUsageGap, ' ');

  std::string out;
  for (const FlagLine& l : lines) {
    if (!out.empty()) out += '\n';
    std::string line =
        padRight(l.forms, width) + std::string(kFlagUsageGap, ' ');
    // A usage text of several lines keeps its column.
    for (char c : l.usage) {
      line += c;
      // Each line break in a usage text is followed by the indent, so later lines start under the
      // first line's usage.
      if (c == '\n') line += indent;
    }
    // Removes the trailing blanks left by an empty usage or by a usage that ends in a line break.
    out += trimRight(line);
  }
  return out;
}

}  // namespace

std::string UseLine(const Command& cmd, const std::string& path) {
  std::string line = path;
  if (!cmd.usageArgs.empty()) line += " " + cmd.usageArgs;
  return line + " [flags]";
}

std::string UsageText(const Command& cmd, const std::string& path) {
  std::string out = "Usage:";
  // A command without an action shows only the "[command]" line.
  if (cmd.action) out += "\n  " + UseLine(cmd, path);
  if (!cmd.children.empty()) out += "\n  " + path + " [command]";

  if (!cmd.aliases.empty()) {
    out += "\n\nAliases:\n  " + cmd.name;
    for (const std::string& a : cmd.aliases) out += ", " + a;
  }

  if (!cmd.example.empty()) out += "\n\nExamples:\n" + cmd.example;

  if (!cmd.children.empty()) {
    std::vector<const Command*> sorted;
    // Starting at kMinNameColumn keeps short names in an 11-character column; a 16-character name
    // widens it to 16.
    size_t width = kMinNameColumn;
    for (const Command& c : cmd.children) {
      sorted.push_back(&c);
      width = std::max(width, charCount(c.name));
    }
    std::sort(
        sorted.begin(), sorted.end(),
        [](const Command* a, const Command* b) { return a->name < b->name; });
    out += "\n\nAvailable Commands:";
    for (const Command* c : sorted) {
      // One blank always follows the padded name, even when the name fills the whole column.
      out += "\n  " + padRight(c->name, width) + " " + c->shortDesc;
    }
  }

  out += "\n\nFlags:\n" + flagLines(cmd);

  if (!cmd.children.empty()) {
    out += "\n\nUse \"" + path +
           " [command] --help\" for more information about a command.";
  }
  return out + "\n";
}

std::string HelpText(const Command& cmd, const std::string& path) {
  // longDesc is used when set; otherwise shortDesc is used.
  const std::string& desc = cmd.longDesc.empty() ? cmd.shortDesc : cmd.longDesc;
  std::string out;
  if (!desc.empty()) {
    // Trailing white space is cut first, so exactly one blank line comes before "Usage:".
    out += trimRight(desc);
    out += "\n\n";
  }
  return out + UsageText(cmd, path);
}

}  // namespace vemra::cli
