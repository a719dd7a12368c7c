/*
 * Compares whole help screens character for character. One screen is for the update command from
 * cmd::NewUpdateCommand. The others are for hand-built trees that exercise sorting, column widths,
 * aliases, multi-line usages, quoted defaults and an empty description.
 */
#include "internal/cli/help.h"

#include <gtest/gtest.h>

#include "cmd/commands.h"

namespace vemra::cli {
namespace {

// The no-op action makes UsageText print the command's "[flags]" use line.
Command leaf(const std::string& name, const std::string& shortDesc) {
  Command c;
  c.name = name;
  c.shortDesc = shortDesc;
  c.action = [](const Command&, const std::vector<std::string>&) {};
  return c;
}

TEST(HelpTextTest, UpdateScreen) {
  // Any change to the update command's description, example or flags changes this expected text.
  EXPECT_EQ(
      HelpText(cmd::NewUpdateCommand(), "vemra-connect update"),
      "Download the latest binary and restart the service\n"
      "\n"
      "Usage:\n"
      "  vemra-connect update [flags]\n"
      "\n"
      "Examples:\n"
      "  vemra-connect update\n"
      "  vemra-connect update --version v1.2.3\n"
      "\n"
      "Flags:\n"
      "  -h, --help             help for update\n"
      "      --version string   Version to download (e.g. v1.2.3), defaults to "
      "latest (default \"latest\")\n");
}

TEST(HelpTextTest, ColumnsFollowTheWidestEntry) {
  // a, b and s only give the flags somewhere to point; nothing is parsed in this test.
  std::string a, b;
  bool s = false;
  Command root;
  root.name = "prog";
  root.shortDesc = "Short text";
  // All of " \t \n" is white space, so the description's last line ends at "lines".
  root.longDesc = "Long text\nover two lines \t \n";  // trailing blanks go
  root.aliases = {"p"};
  // "Beta" comes first because 'B' is below 'a' in byte order. The 16-character "a-very-long-name"
  // sets the name column.
  root.children = {leaf("zeta", "Last"), leaf("a-very-long-name", "Wide"),
                   leaf("Beta", "Upper case sorts first")};
  root.children[0].flags = {
      {.name = "zzz", .usage = "a switch", .switchTarget = &s},
      {.name = "aaa", .usage = "first\nand more", .target = &a},
      {.name = "quoted",
       .usage = "odd default",
       .defaultValue = "a \"b\"\n",
       .target = &b},
  };
  // Only the root's own flags are listed, so it shows just the help line even though a child has
  // three flags.
  EXPECT_EQ(
      HelpText(root, "prog"),
      "Long text\n"
      "over two lines\n"
      "\n"
      "Usage:\n"
      "  prog [command]\n"
      "\n"
      "Aliases:\n"
      "  prog, p\n"
      "\n"
      "Available Commands:\n"
      "  Beta             Upper case sorts first\n"
      "  a-very-long-name Wide\n"
      "  zeta             Last\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for prog\n"
      "\n"
      "Use \"prog [command] --help\" for more information about a command.\n");
  // The widest form, "      --quoted string", has 21 characters, so usages start after 24. The
  // second line of "first\nand more" gets the same 24 blanks. The default's quote and line break
  // come out as \" and \n.
  EXPECT_EQ(HelpText(root.children[0], "prog zeta"),
            "Last\n"
            "\n"
            "Usage:\n"
            "  prog zeta [flags]\n"
            "\n"
            "Flags:\n"
            "      --aaa string      first\n"
            "                        and more\n"
            "  -h, --help            help for zeta\n"
            "      --quoted string   odd default (default \"a \\\"b\\\"\\n\")\n"
            "      --zzz             a switch\n");
}

TEST(UsageTextTest, CommandWithActionAndSubcommands) {
  // The action from leaf adds a use line alongside the "[command]" line. The empty shortDesc
  // leaves no description.
  Command c = leaf("group", "");
  c.usageArgs = "[thing]";
  c.children = {leaf("one", "First")};
  // No description at all: the screen starts with the usage.
  EXPECT_EQ(HelpText(c, "prog group"),
            "Usage:\n"
            "  prog group [thing] [flags]\n"
            "  prog group [command]\n"
            "\n"
            "Available Commands:\n"
            "  one         First\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Use \"prog group [command] --help\" for more information about a "
            "command.\n");
}

}  // namespace
}  // namespace vemra::cli
