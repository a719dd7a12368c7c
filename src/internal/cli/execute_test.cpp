/*
 * Runs Execute over a small fixed command tree and checks the exit status, what reached the two
 * streams, and which actions ran with which values. Every run builds a fresh Tree and two
 * in-memory streams, so flag values and the call log never carry over from one case to the next.
 * Actions record a line in Calls instead of printing, which lets a test tell apart "the action
 * ran" from "help was shown". The table-driven tests cover successful actions, then help screens
 * and errors, then completion scripts and a failing output stream.
 */
#include "internal/cli/execute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vemra::cli {
namespace {

// A stdio stream that collects what is written to it.
class Capture {
 public:
  // buf_ and size_ are declared before file_, so they are already null and zero when their
  // addresses go to open_memstream, which updates them as the stream is flushed.
  Capture() : file_(open_memstream(&buf_, &size_)) {}
  // The stream is closed before the buffer is freed, because closing may still write to and move
  // the buffer.
  ~Capture() {
    std::fclose(file_);
    std::free(buf_);
  }
  // A copy would close the same stream and free the same buffer twice.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() const { return file_; }
  // Flushing first makes buf_ and size_ cover everything written so far; the buffer may move on
  // each flush, so it is read only after it.
  std::string text() {
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// What the actions of the test tree saw.
struct Calls {
  // Action lines look like "fetch:v4:a,b" for fetch with --version v4 and positional words a and
  // b, or "show::now" for show, whose line has no version part.
  std::vector<std::string> log;  // "name:value:arg1,arg2"
};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// prog
//   fetch  (action; flag --version, default "latest")
//   show   (action)
//   group  (no action)
//     leaf (action)
struct Tree {
  // Target of fetch's --version flag; ParseFlags sets it, and a run without the flag leaves
  // "latest".
  std::string version;
  Calls calls;
  Command root;

  Tree() {
    root.name = "prog";
    root.aliases = {"pg"};
    root.shortDesc = "The program";
    Command fetch;
    fetch.name = "fetch";
    fetch.shortDesc = "Fetch something";
    fetch.flags.push_back({.name = "version",
                           .usage = "Version to fetch",
                           .defaultValue = "latest",
                           .target = &version});
    // The actions capture this, so they keep writing to this Tree's log even when Execute runs
    // them from its own copy of root.
    fetch.action = [this](const Command& c,
                          const std::vector<std::string>& args) {
      calls.log.push_back(c.name + ":" + version + ":" + joined(args));
    };
    Command show;
    show.name = "show";
    show.shortDesc = "Show something";
    show.action = [this](const Command& c,
                         const std::vector<std::string>& args) {
      calls.log.push_back(c.name + "::" + joined(args));
    };
    // leaf copies show's action, which logs c.name, so running leaf logs "leaf::x" rather than
    // "show::x".
    Command leaf = show;
    leaf.name = "leaf";
    leaf.shortDesc = "A leaf";
    Command group;
    group.name = "group";
    group.shortDesc = "A group";
    group.children.push_back(leaf);
    // Execute appends help and completion after these three.
    root.children = {fetch, show, group};
  }
};

struct Outcome {
  int status;
  std::string out, err;
  std::vector<std::string> calls;
};

Outcome run(const std::vector<std::string>& args) {
  Tree t;
  Capture out, err;
  // Execute takes root by value; t stays alive until the call returns, which the captured this
  // pointers need.
  int status = Execute(t.root, args, {out.file(), err.file()});
  return {status, out.text(), err.text(), t.calls.log};
}

// Each case must run exactly one action and print nothing. Flags and their values may come before
// the command's name, and empty words are skipped when the command is looked up.
TEST(ExecuteTest, ActionsGetFlagValuesAndPositionalWords) {
  struct Case {
    std::vector<std::string> args;
    std::string call;
  } cases[] = {
      {{"fetch"}, "fetch:latest:"},
      {{"fetch", "--version", "v1.2.3"}, "fetch:v1.2.3:"},
      {{"fetch", "--version=v1.2.3"}, "fetch:v1.2.3:"},
      {{"fetch", "--version="}, "fetch::"},
      {{"fetch", "--version", ""}, "fetch::"},
      // Flags may come before the command's name; so may their values.
      {{"--version", "v2", "fetch"}, "fetch:v2:"},
      {{"--version=v3", "fetch", "x"}, "fetch:v3:x"},
      {{"fetch", "a", "--version", "v4", "b"}, "fetch:v4:a,b"},
      {{"fetch", "--", "--version", "v5"}, "fetch:latest:--version,v5"},
      {{"show", "now"}, "show::now"},
      {{"show", "show"}, "show::show"},
      {{"show", ""}, "show::"},
      {{"group", "leaf", "x"}, "leaf::x"},
      {{"", "show"}, "show::"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.calls, std::vector<std::string>{c.call}) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, "") << label;
  }
}

// Commands are listed by name, so completion comes first although Execute adds it last.
const char kRootUsage[] =
    "Usage:\n"
    "  prog [command]\n"
    "\n"
    "Aliases:\n"
    "  prog, pg\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  fetch       Fetch something\n"
    "  group       A group\n"
    "  help        Help about any command\n"
    "  show        Show something\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for prog\n"
    "\n"
    "Use \"prog [command] --help\" for more information about a command.\n";

const char kShowUsage[] =
    "Usage:\n"
    "  prog show [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for show\n";

const char kGroupUsage[] =
    "Usage:\n"
    "  prog group [command]\n"
    "\n"
    "Available Commands:\n"
    "  leaf        A leaf\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for group\n"
    "\n"
    "Use \"prog group [command] --help\" for more information about a "
    "command.\n";

// A help screen is the command's description, a blank line and its usage. An unknown help topic
// still exits 0, while an unknown command or flag exits 1 with the usage on err. No case may run
// an action.
TEST(ExecuteTest, HelpScreensAndErrors) {
  const std::string rootHelp = std::string("The program\n\n") + kRootUsage;
  const std::string showHelp = std::string("Show something\n\n") + kShowUsage;
  const std::string groupHelp = std::string("A group\n\n") + kGroupUsage;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 0, rootHelp, ""},
      {{"-h"}, 0, rootHelp, ""},
      {{"--help"}, 0, rootHelp, ""},
      {{"help"}, 0, rootHelp, ""},
      {{""}, 0, rootHelp, ""},
      {{"--", "show"}, 0, rootHelp, ""},
      {{"show", "-h"}, 0, showHelp, ""},
      {{"-h", "show"}, 0, showHelp, ""},
      {{"show", "--help", "x"}, 0, showHelp, ""},
      {{"help", "show"}, 0, showHelp, ""},
      {{"help", "show", "extra"}, 0, showHelp, ""},
      {{"group"}, 0, groupHelp, ""},
      {{"help", "group"}, 0, groupHelp, ""},
      {{"help", "group", "leaf"},
       0,
       "A leaf\n\nUsage:\n  prog group leaf [flags]\n\n"
       "Flags:\n  -h, --help   help for leaf\n",
       ""},
      {{"help", "help"},
       0,
       "Help provides help for any command in the application.\n"
       "Simply type prog help [path to command] for full details.\n\n"
       "Usage:\n  prog help [command] [flags]\n\n"
       "Flags:\n  -h, --help   help for help\n",
       ""},
      {{"help", "shw"},
       0,
       "",
       std::string("Unknown help topic [`shw`]\n") + kRootUsage},
      {{"help", "group", "nope"},
       0,
       "",
       std::string("Unknown help topic [`group` `nope`]\n") + kRootUsage},
      {{"help", "--bogus"},
       1,
       "",
       "Error: unknown flag: --bogus\n"
       "Usage:\n  prog help [command] [flags]\n\n"
       "Flags:\n  -h, --help   help for help\n\n"},
      {{"shw"},
       1,
       "",
       "Error: unknown command \"shw\" for \"prog\"\n"
       "\n"
       "Did you mean this?\n"
       "\tshow\n"
       "\n"
       "Run 'prog --help' for usage.\n"},
      {{"pg"},
       1,
       "",
       "Error: unknown command \"pg\" for \"prog\"\n"
       "Run 'prog --help' for usage.\n"},
      {{"Show"},
       1,
       "",
       "Error: unknown command \"Show\" for \"prog\"\n"
       "\n"
       "Did you mean this?\n"
       "\tshow\n"
       "\n"
       "Run 'prog --help' for usage.\n"},
      {{"sh\n"},
       1,
       "",
       "Error: unknown command \"sh\\n\" for \"prog\"\n"
       "\n"
       "Did you mean this?\n"
       "\tshow\n"
       "\n"
       "Run 'prog --help' for usage.\n"},
      {{"group", "lef"},
       1,
       "",
       "Error: unknown command \"lef\" for \"prog group\"\n"
       "\n"
       "Did you mean this?\n"
       "\tleaf\n"
       "\n"
       "Run 'prog group --help' for usage.\n"},
      // The unknown command is reported before any flag.
      {{"nope", "--bogus"},
       1,
       "",
       "Error: unknown command \"nope\" for \"prog\"\nRun 'prog --help' for "
       "usage.\n"},
      {{"--version"},
       1,
       "",
       std::string("Error: unknown flag: --version\n") + kRootUsage + "\n"},
      // The value flag of another command swallows the next word while the
      // command is looked up, so nothing is selected but the root.
      {{"--version", "show"},
       1,
       "",
       std::string("Error: unknown flag: --version\n") + kRootUsage + "\n"},
      {{"show", "--version", "v1"},
       1,
       "",
       std::string("Error: unknown flag: --version\n") + kShowUsage + "\n"},
      {{"show", "-xyz"},
       1,
       "",
       std::string("Error: unknown shorthand flag: 'x' in -xyz\n") +
           kShowUsage + "\n"},
      {{"show", "-h", "--bogus"},
       1,
       "",
       std::string("Error: unknown flag: --bogus\n") + kShowUsage + "\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_TRUE(r.calls.empty()) << label;
  }
}

// --version is the last word, so nothing follows it to serve as its value; ParseFlags rejects the
// line before fetch's action could run.
TEST(ExecuteTest, FlagNeedsAnArgumentRunsNothing) {
  Outcome r = run({"fetch", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.out, "");
  // Only fetch's usage shows --version, along with its type and its default.
  EXPECT_EQ(r.err,
            "Error: flag needs an argument: --version\n"
            "Usage:\n"
            "  prog fetch [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help             help for fetch\n"
            "      --version string   Version to fetch (default \"latest\")\n"
            "\n");
}

// The script is built when the completion action runs, after Execute has added help and
// completion, so both appear in it along with the nested leaf and fetch's --version flag.
TEST(ExecuteTest, CompletionCommandPrintsScriptsOfTheWholeTree) {
  Outcome r = run({"completion", "bash"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The script knows the facility's own commands too, which are added
  // after the completion command is made.
  for (const char* word :
       {"'fetch'", "'group'", "'leaf'", "'help'", "'completion'", "'--version'",
        "'Fetch something'"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // With --no-descriptions the candidates keep their names but lose their short descriptions.
  Outcome plain = run({"completion", "bash", "--no-descriptions"});
  EXPECT_EQ(plain.out.find("'Fetch something'"), std::string::npos);
  EXPECT_NE(plain.out.find("'fetch'"), std::string::npos);
}

TEST(ExecuteTest, OutputThatCannotBeWrittenFailsTheRun) {
  // Every write to /dev/full fails with ENOSPC, which makes the output fail even though the
  // completion action succeeded.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Tree t;
  Capture err;
  // The failure shows up either at fwrite, where errno is kept, or at the final fflush; either way
  // Execute reports it on err and returns 1.
  int status = Execute(t.root, {"completion", "bash"}, {full, err.file()});
  std::fclose(full);
  EXPECT_EQ(status, 1);
  // The text comes from errors::Error::FromErrno with the operation "write" and the target
  // "standard output".
  EXPECT_EQ(err.text(),
            "Error: write standard output: no space left on device\n");
}

}  // namespace
}  // namespace vemra::cli
