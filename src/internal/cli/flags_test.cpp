/*
 * Table-driven tests of ParseFlags, run against a command with one value flag and one switch. Each
 * case builds a new Fixture whose targets start as "stale" and true. An expected "latest" and
 * false therefore also shows that ParseFlags reset the targets. Accepted command lines check the
 * value, the switch, the help bit and the positional words. Rejected command lines check only the
 * exact error text.
 */
#include "internal/cli/flags.h"

#include <gtest/gtest.h>

namespace vemra::cli {
namespace {

// The flags hold pointers to `version` and `quiet`, so a Fixture must stay alive and unmoved while
// its cmd is parsed. A copied Fixture would still point at the old fields.
struct Fixture {
  // These start values differ from the defaults, so a passing case proves the reset happened.
  std::string version = "stale";
  bool quiet = true;
  Command cmd;
  Fixture() {
    cmd.name = "update";
    cmd.flags.push_back({.name = "version",
                         .usage = "Version to download",
                         .defaultValue = "latest",
                         .target = &version});
    cmd.flags.push_back(
        {.name = "quiet", .usage = "say less", .switchTarget = &quiet});
  }
};

TEST(ParseFlagsTest, AcceptedCommandLines) {
  using Words = std::vector<std::string>;
  // The state expected after parsing `args`: the value target, the switch target, the help bit and
  // the positional words in order.
  struct Case {
    Words args;
    std::string version;
    bool quiet;
    bool help;
    Words positional;
  } cases[] = {
      {{}, "latest", false, false, {}},
      {{"--version", "v1.2.3"}, "v1.2.3", false, false, {}},
      {{"--version=v1.2.3"}, "v1.2.3", false, false, {}},
      {{"--version="}, "", false, false, {}},
      {{"--version", ""}, "", false, false, {}},
      {{"--version=a=b"}, "a=b", false, false, {}},
      // The value is the next word, whatever it looks like.
      {{"--version", "--help"}, "--help", false, false, {}},
      {{"--version", "v1", "--version", "v2"}, "v2", false, false, {}},
      {{"now", "--version", "v1", "later"},
       "v1",
       false,
       false,
       {"now", "later"}},
      {{"--quiet"}, "latest", true, false, {}},
      {{"--quiet=false"}, "latest", false, false, {}},
      {{"--quiet=1"}, "latest", true, false, {}},
      {{"-h"}, "latest", false, true, {}},
      {{"--help"}, "latest", false, true, {}},
      {{"-hh"}, "latest", false, true, {}},
      {{"--help=false"}, "latest", false, false, {}},
      {{"-h=false"}, "latest", false, false, {}},
      {{"x", "-h", "y"}, "latest", false, true, {"x", "y"}},
      {{"-", ""}, "latest", false, false, {"-", ""}},
      {{"--", "--version", "-h", "--bogus"},
       "latest",
       false,
       false,
       {"--version", "-h", "--bogus"}},
  };
  // A fresh Fixture for each case keeps one case's writes from reaching the next.
  for (const Case& c : cases) {
    Fixture f;
    errors::Result<ParsedArgs> r = ParseFlags(f.cmd, c.args);
    std::string label = ::testing::PrintToString(c.args);
    // ASSERT ends the test at the first line that is rejected, printing the words and the error
    // text. The EXPECTs below report every mismatch in a case.
    ASSERT_TRUE(r.ok()) << label << ": " << r.err().Text();
    EXPECT_EQ(f.version, c.version) << label;
    EXPECT_EQ(f.quiet, c.quiet) << label;
    EXPECT_EQ(r.value().help, c.help) << label;
    EXPECT_EQ(r.value().positional, c.positional) << label;
  }
}

// Each case names the exact message the operator would see. Cases with "-'" and a two-byte word
// check that the shorthand message quotes through QuoteFirstChar.
TEST(ParseFlagsTest, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--version"}, "flag needs an argument: --version"},
      {{"now", "--version"}, "flag needs an argument: --version"},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"--Version", "v1"}, "unknown flag: --Version"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      {{"-hx"}, "unknown shorthand flag: 'x' in -hx"},
      {{"-v", "v1"}, "unknown shorthand flag: 'v' in -v"},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"---version"}, "bad flag syntax: ---version"},
      {{"--=v"}, "bad flag syntax: --=v"},
      {{"--quiet=maybe"},
       "invalid argument \"maybe\" for \"--quiet\" flag: expected true or "
       "false"},
      {{"--help=yes"},
       "invalid argument \"yes\" for \"-h, --help\" flag: expected true or "
       "false"},
      // A faulty flag wins over an earlier help flag.
      {{"--help", "--bogus"}, "unknown flag: --bogus"},
  };
  for (const Case& c : cases) {
    Fixture f;
    errors::Result<ParsedArgs> r = ParseFlags(f.cmd, c.args);
    // The expected message is compared only after confirming that parsing failed, so r.err() is
    // read only on a failure.
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err().Text(), c.message);
  }
}

// A command with no flags knows no flag names. "--version" is unknown, and parsing stops before
// "v1.2.3" is read.
TEST(ParseFlagsTest, FlagsOfOtherCommandsAreUnknown) {
  Command plain;
  plain.name = "status";
  errors::Result<ParsedArgs> r = ParseFlags(plain, {"--version", "v1.2.3"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.err().Text(), "unknown flag: --version");
}

}  // namespace
}  // namespace vemra::cli
