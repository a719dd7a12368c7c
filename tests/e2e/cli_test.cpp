// The command line of the product binary: help screens, errors with their
// suggestions, flag errors and exit statuses, compared byte for byte.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

// The root usage block is shared by the root help screen, by the help command's unknown-topic
// message and by every root-level flag error. Output is compared byte for byte, so a change to the
// command list, the aliases or the column widths must be made here and nowhere else.
const std::string kRootUsage =
    "Usage:\n"
    "  vemra-connect [command]\n"
    "\n"
    "Aliases:\n"
    "  vemra-connect, quovex-vemra-connect, qzv, qwvd, vemrac\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      Create or update the local configuration\n"
    "  daemon      Run the file watcher in foreground mode\n"
    "  help        Help about any command\n"
    "  install     Install and start the systemd service\n"
    "  logs        Show recent service logs and follow output\n"
    "  restart     Restart the vemra-connect service\n"
    "  start       Start the vemra-connect service\n"
    "  status      Show the status of the vemra-connect service\n"
    "  stop        Stop the vemra-connect service\n"
    "  uninstall   Remove the service from systemd\n"
    "  update      Download the latest binary and restart the service\n"
    "  validate    Validate configuration and directory accessibility\n"
    "  version     Show the installed version\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for vemra-connect\n"
    "\n"
    "Use \"vemra-connect [command] --help\" for more information about a "
    "command.\n";

// The full root screen is the one-line description, a blank line and then the usage. The empty
// command line, -h, --help and help all expect exactly this on standard output.
const std::string kRootHelp =
    "A lightweight Raspberry Pi tool that automatically uploads PDF and JSON "
    "files to "
    "the Quovex API.\n"
    "\n" +
    kRootUsage;

// This is used by update's help screen and by its flag errors, which add one more newline after
// it. Its flag column is wider than plainUsage's because of the "--version string" entry.
const std::string kUpdateUsage =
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
    "latest "
    "(default \"latest\")\n";

const std::string kUpdateHelp =
    "Download the latest binary and restart the service\n"
    "\n" +
    kUpdateUsage;

// Completion help has no separate usage constant. The flag-error test cuts it at "Usage:" to get
// the usage half.
const std::string kCompletionHelp =
    "Generate the autocompletion script for the specified shell\n"
    "\n"
    "Usage:\n"
    "  vemra-connect completion [command]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for bash\n"
    "  fish        Generate the autocompletion script for fish\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for zsh\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n"
    "Use \"vemra-connect completion [command] --help\" for more information "
    "about a "
    "command.\n";

// The usage of a subcommand without flags of its own.
std::string plainUsage(const std::string& name) {
  // For name "stop" this gives "Usage:\n  vemra-connect stop [flags]\n\nFlags:\n  -h, --help
  // help for stop\n". The three spaces after --help fit a command whose only flag is help.
  return "Usage:\n"
         "  vemra-connect " +
         name +
         " [flags]\n"
         "\n"
         "Flags:\n"
         "  -h, --help   help for " +
         name + "\n";
}

// Builds the standard-error text for an unknown top-level word. For ("hel", {}) it is just the
// error line followed by the "Run" line. A non-empty list inserts "Did you mean this?", then each
// suggestion tab-indented in the given order, then a blank line.
std::string unknownCommand(const std::string& word,
                           const std::vector<std::string>& suggestions) {
  std::string out =
      "Error: unknown command \"" + word + "\" for \"vemra-connect\"\n";
  if (!suggestions.empty()) {
    out += "\nDid you mean this?\n";
    for (const auto& s : suggestions) out += "\t" + s + "\n";
    out += "\n";
  }
  return out + "Run 'vemra-connect --help' for usage.\n";
}

// The release name of the machine's processor architecture, from the
// kernel's name for it.
std::string machineArch() {
  struct utsname u {};
  uname(&u);
  // Kernel machine names are mapped to release architecture names. For example, "aarch64" becomes
  // "arm64", and both armv7l and armv6l become "arm". The table is built once, on the first call.
  static const std::map<std::string, std::string> names = {
      {"x86_64", "amd64"},    {"aarch64", "arm64"},   {"armv7l", "arm"},
      {"armv6l", "arm"},      {"i686", "386"},        {"i386", "386"},
      {"riscv64", "riscv64"}, {"ppc64le", "ppc64le"}, {"s390x", "s390x"},
  };
  auto it = names.find(u.machine);
  // A name missing from the table is returned unchanged, so on such a host the expected line
  // carries the kernel's own name.
  return it == names.end() ? std::string(u.machine) : it->second;
}

// One expected run: the arguments, the exact standard output and standard error, and the exit
// status.
struct Case {
  std::vector<std::string> args;
  std::string out, err;
  int exit;
};

// Runs the product binary with recording stand-ins for every external
// program it may start, so a test sees whether anything was run.
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    // Each script appends its own base name and its arguments as one line to the calls file, for
    // example "systemctl restart x". The path is single-quoted so the script takes it literally.
    std::string stub =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$(basename \"$0\") $*\" >> '" +
        bin_ / "calls" + "'\n";
    // The same script is installed under all three names, so the calls file shows which program
    // was started.
    for (const char* prog : {"systemctl", "journalctl", "curl"}) {
      WriteFile(bin_ / prog, stub, 0755);
    }
  }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions o;
    o.binary = ProductBinary();
    // The temporary directory comes first on PATH, so these scripts shadow any programs of the
    // same names in /usr/bin or /bin.
    o.env["PATH"] = bin_.path() + ":/usr/bin:/bin";
    return Exec(args, o);
  }

  // Tests compare this with an empty string to check that no listed external program was started.
  std::string calls() const { return ReadFile(bin_ / "calls"); }

  // EXPECT rather than ASSERT keeps one failing case from hiding the rest. The printed argument
  // list tells which case failed.
  void expectRuns(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      RunResult r = run(c.args);
      std::string label = ::testing::PrintToString(c.args);
      EXPECT_EQ(r.out, c.out) << label;
      EXPECT_EQ(r.err, c.err) << label;
      EXPECT_EQ(r.exitCode, c.exit) << label;
    }
  }

  // Each test gets its own fixture object, and therefore its own directory and calls file.
  TempDir bin_;
};

// Every help form exits 0 with nothing on standard error, except that an unknown help topic prints
// the root usage on standard error and still exits 0. "help Update now" shows that all remaining
// words are quoted in one topic list.
TEST_F(CliTest, HelpScreens) {
  std::vector<Case> cases = {
      {{}, kRootHelp, "", 0},
      {{"-h"}, kRootHelp, "", 0},
      {{"--help"}, kRootHelp, "", 0},
      {{"help"}, kRootHelp, "", 0},
      {{"update", "-h"}, kUpdateHelp, "", 0},
      {{"update", "--help"}, kUpdateHelp, "", 0},
      {{"help", "update"}, kUpdateHelp, "", 0},
      {{"update", "--version", "v1.2.3", "-h"}, kUpdateHelp, "", 0},
      {{"version", "-h"},
       "Show the installed version\n\n" + plainUsage("version"),
       "",
       0},
      {{"completion"}, kCompletionHelp, "", 0},
      {{"completion", "-h"}, kCompletionHelp, "", 0},
      {{"help", "completion"}, kCompletionHelp, "", 0},
      {{"help", "help"},
       "Help provides help for any command in the application.\n"
       "Simply type vemra-connect help [path to command] for full details.\n"
       "\n"
       "Usage:\n"
       "  vemra-connect help [command] [flags]\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for help\n",
       "",
       0},
      {{"help", "stat"}, "", "Unknown help topic [`stat`]\n" + kRootUsage, 0},
      {{"help", "Update", "now"},
       "",
       "Unknown help topic [`Update` `now`]\n" + kRootUsage,
       0},
  };
  // The other subcommands share one form.
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"config", "Create or update the local configuration"},
      {"daemon", "Run the file watcher in foreground mode"},
      {"install", "Install and start the systemd service"},
      {"logs", "Show recent service logs and follow output"},
      {"restart", "Restart the vemra-connect service"},
      {"start", "Start the vemra-connect service"},
      {"status", "Show the status of the vemra-connect service"},
      {"stop", "Stop the vemra-connect service"},
      {"uninstall", "Remove the service from systemd"},
      {"validate", "Validate configuration and directory accessibility"},
      {"version", "Show the installed version"},
  };
  // Both ways of asking, taking turns (each run of the binary is slow
  // under the sanitizers).
  for (size_t i = 0; i < plain.size(); ++i) {
    // Of the 11 entries, the even indexes (config, install, restart, status, uninstall, version)
    // use "NAME --help". The odd ones (daemon, logs, start, stop, validate) use "help NAME".
    const auto& [name, desc] = plain[i];
    std::vector<std::string> args = {name, "--help"};
    if (i % 2 == 1) args = {"help", name};
    cases.push_back({args, desc + "\n\n" + plainUsage(name), "", 0});
  }
  expectRuns(cases);
  // Checked once after all runs, so one empty file covers every help screen.
  EXPECT_EQ(calls(), "") << "a help screen ran an external program";
}

TEST_F(CliTest, UnknownCommands) {
  // Unknown words exit 1 with empty standard output. Matching ignores case ("Status", "STOP") and
  // finds near misses ("instal"), but "hel" gets no suggestion. Root aliases are refused as
  // commands. A control byte is printed in escaped form, so "st\x1b" is expected as the literal
  // four characters \x1b. Suggestions under completion come in the listed order (bash, zsh, fish),
  // not sorted.
  expectRuns({
      {{"stat"},
       "",
       "Error: unknown command \"stat\" for \"vemra-connect\"\n"
       "\n"
       "Did you mean this?\n"
       "\tstart\n"
       "\tstatus\n"
       "\tstop\n"
       "\n"
       "Run 'vemra-connect --help' for usage.\n",
       1},
      {{"Status"}, "", unknownCommand("Status", {"status"}), 1},
      {{"instal"}, "", unknownCommand("instal", {"install"}), 1},
      {{"comp"}, "", unknownCommand("comp", {"completion"}), 1},
      {{"STOP", "now"}, "", unknownCommand("STOP", {"stop"}), 1},
      {{"upd"}, "", unknownCommand("upd", {"update"}), 1},
      {{"hel"}, "", unknownCommand("hel", {}), 1},
      // The root's aliases are not commands.
      {{"qzv"}, "", unknownCommand("qzv", {}), 1},
      {{"vemrac", "status"}, "", unknownCommand("vemrac", {}), 1},
      {{"quovex-vemra-connect"},
       "",
       unknownCommand("quovex-vemra-connect", {}),
       1},
      {{"--help", "xyzzy"}, "", unknownCommand("xyzzy", {}), 1},
      {{"st\x1b"}, "", unknownCommand("st\\x1b", {"stop"}), 1},
      {{"completion", "bsh"},
       "",
       "Error: unknown command \"bsh\" for \"vemra-connect completion\"\n"
       "\n"
       "Did you mean this?\n"
       "\tbash\n"
       "\tzsh\n"
       "\tfish\n"
       "\n"
       "Run 'vemra-connect completion --help' for usage.\n",
       1},
  });
  EXPECT_EQ(calls(), "");
}

// A flag error prints the error line, the usage of the command that received the flag and one
// extra blank line, on standard error with exit 1. "-hx" shows that a valid -h does not rescue an
// unknown x.
TEST_F(CliTest, FlagErrorsShowTheSelectedCommandsUsage) {
  expectRuns({
      {{"--version"},
       "",
       "Error: unknown flag: --version\n" + kRootUsage + "\n",
       1},
      {{"--version", "v1.2.3"},
       "",
       "Error: unknown flag: --version\n" + kRootUsage + "\n",
       1},
      {{"-x"},
       "",
       "Error: unknown shorthand flag: 'x' in -x\n" + kRootUsage + "\n",
       1},
      {{"-xyz"},
       "",
       "Error: unknown shorthand flag: 'x' in -xyz\n" + kRootUsage + "\n",
       1},
      {{"-hx"},
       "",
       "Error: unknown shorthand flag: 'x' in -hx\n" + kRootUsage + "\n",
       1},
      {{"update", "--version"},
       "",
       "Error: flag needs an argument: --version\n" + kUpdateUsage + "\n",
       1},
      {{"update", "--versoin=v1"},
       "",
       "Error: unknown flag: --versoin\n" + kUpdateUsage + "\n",
       1},
      {{"update", "-v", "v1"},
       "",
       "Error: unknown shorthand flag: 'v' in -v\n" + kUpdateUsage + "\n",
       1},
      {{"status", "--version", "v1.2.3"},
       "",
       "Error: unknown flag: --version\n" + plainUsage("status") + "\n",
       1},
      {{"version", "--version=v1"},
       "",
       "Error: unknown flag: --version\n" + plainUsage("version") + "\n",
       1},
      {{"daemon", "--config", "x"},
       "",
       "Error: unknown flag: --config\n" + plainUsage("daemon") + "\n",
       1},
      {{"completion", "--no-descriptions"},
       "",
       "Error: unknown flag: --no-descriptions\n" +
           kCompletionHelp.substr(kCompletionHelp.find("Usage:")) + "\n",
       1},
  });
  // The fixture's calls file must stay empty, proving a refused command line starts none of the
  // listed programs.
  EXPECT_EQ(calls(), "")
      << "a command ran although its command line was refused";
}

TEST_F(CliTest, VersionPrintsTwoLinesWhateverFollows) {
  // VEMRA_BUILD_VERSION comes from the build. The OS part is fixed to linux, and the architecture
  // part is whatever machineArch reports for this host.
  const std::string want = std::string("vemra-connect Version: ") +
                           VEMRA_BUILD_VERSION + "\nArchitecture: linux/" +
                           machineArch() + "\n";
  // Extra positional words and anything after "--", even "-h", must not change the output or the
  // exit status.
  expectRuns({
      {{"version"}, want, "", 0},
      {{"version", "extra"}, want, "", 0},
      {{"version", "--", "-h"}, want, "", 0},
  });
  EXPECT_EQ(calls(), "");
}

TEST_F(CliTest, OutputThatCannotBeWrittenFailsTheRun) {
  // Each command line goes through /bin/sh with standard output redirected to /dev/full, where
  // writes fail with "no space left on device". The product binary is passed as $0 after the -c
  // script, and args is split into words by the shell.
  for (const char* args : {"completion bash", "version", "--help"}) {
    RunOptions o;
    o.binary = "/bin/sh";
    RunResult r =
        Exec({"-c", "exec \"$0\" " + std::string(args) + " >/dev/full",
              ProductBinary()},
             o);
    // A failed write must turn into exit 1 and one error line on standard error, not a silent
    // success.
    EXPECT_EQ(r.exitCode, 1) << args;
    EXPECT_EQ(r.err, "Error: write standard output: no space left on device\n")
        << args;
  }
}

}  // namespace
}  // namespace vemra::e2e
