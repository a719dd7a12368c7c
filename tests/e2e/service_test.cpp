// The service commands of the binary against recording stand-ins for
// systemctl and journalctl, inside a private root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/standins.h"

namespace vemra::e2e {
namespace {

// The exact unit text install must write. Tests compare whole files byte for byte, so any change
// to the unit the binary writes has to be mirrored here.
const char kUnitText[] =
    "[Unit]\n"
    "Description=vemra-connect File Listener\n"
    "After=network.target\n"
    "\n"
    "[Service]\n"
    "ExecStart=/usr/local/bin/vemra-connect daemon\n"
    "Restart=always\n"
    "User=root\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

const char kInstallCalls[] =
    "systemctl [daemon-reload]\n"
    "systemctl [enable] [vemra-connect.service]\n"
    "systemctl [start] [vemra-connect.service]\n";

// The expected calls of one uninstall, in order. Tests expect all three lines even when every step
// fails or the unit was never present.
const char kUninstallCalls[] =
    "systemctl [stop] [vemra-connect.service]\n"
    "systemctl [disable] [vemra-connect.service]\n"
    "systemctl [daemon-reload]\n";

// The closing line of an uninstall that got as far as removing the unit. It names the program
// path, which uninstall leaves in place.
const char kUninstallDone[] =
    "Service removed from systemd. To delete the binary, run 'sudo rm "
    "/usr/local/bin/vemra-connect'.\n";

// The uid and gid given to runs that must lack root's rights.
constexpr uid_t kNobody = 65534;

// Returns the permission bits of path with the file type masked off, following symlinks. Returns 0
// when stat fails, so a missing file never equals an expected mode such as 0644.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Uses lstat, so a dangling symlink still counts as present. Any lstat failure, not only a missing
// file, reads as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class ServiceTest : public ::testing::Test {
 protected:
  // Runs the test variant in the private root with only the stand-ins on
  // PATH, so the machine's own systemctl can never be reached.
  RunResult Run(const std::vector<std::string>& args,
                const std::string& fail = "", const std::string& status = "",
                bool unprivileged = false) {
    // Both STANDIN_ variables are always set, empty by default. An empty status still makes a
    // matched step exit 1, because the scripts use ${STANDIN_STATUS:-1}.
    RunOptions o;
    o.env["PATH"] = standIns_.Dir();
    o.env["STANDIN_FAIL"] = fail;
    o.env["STANDIN_STATUS"] = status;
    // Only an unprivileged run drops to kNobody; otherwise the child keeps the test's own ids.
    if (unprivileged) {
      o.uid = kNobody;
      o.gid = kNobody;
    }
    return ExecIn(root_, args, o);
  }

  PrivateRoot root_;
  StandIns standIns_;
};

TEST_F(ServiceTest, InstallWritesTheUnitAndRunsTheSteps) {
  // Twice: the second run rewrites the same text and repeats the steps.
  for (int round = 1; round <= 2; ++round) {
    RunResult r = Run({"install"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "Setting up systemd service...\n"
              "Service installed and started successfully.\n");
    EXPECT_EQ(r.err, "");  // quiet runs: nothing of systemctl's output
    EXPECT_EQ(ReadFile(root_.UnitPath()), kUnitText);
    EXPECT_EQ(ModeOf(root_.UnitPath()), 0644u);
    std::string want;
    // Nothing clears the log between rounds, so calls accumulate: round 2 expects kInstallCalls
    // twice, six lines in all.
    for (int i = 0; i < round; ++i) want += kInstallCalls;
    EXPECT_EQ(standIns_.Calls(), want);
    std::string stdins;
    // Three systemctl calls per install, each recording /dev/null as its stdin: 3 lines after
    // round 1, 6 after round 2.
    for (int i = 0; i < 3 * round; ++i) stdins += "/dev/null\n";
    EXPECT_EQ(standIns_.Stdins(), stdins);
  }
}

// The old unit is far longer than kUnitText. An install that wrote without truncating would leave
// trailing '#' bytes, and the whole-file compare below would catch them.
TEST_F(ServiceTest, InstallKeepsTheModeOfAnExistingUnit) {
  WriteFile(root_.UnitPath(), "[Unit]\nDescription=old and much longer text\n" +
                                  std::string(4000, '#') + "\n");
  ::chmod(root_.UnitPath().c_str(), 0600);
  RunResult r = Run({"install"});
  EXPECT_EQ(r.out,
            "Setting up systemd service...\n"
            "Service installed and started successfully.\n");
  EXPECT_EQ(ReadFile(root_.UnitPath()), kUnitText);
  // The file was set to 0600 before install. Seeing 0600 afterwards shows install keeps an
  // existing file's mode instead of applying 0644.
  EXPECT_EQ(ModeOf(root_.UnitPath()), 0600u);
}

TEST_F(ServiceTest, InstallReportsFailedSteps) {
  struct Case {
    std::string fail, status, want;
  } cases[] = {
      {"enable", "",
       "Failed to enable and start service: systemctl enable "
       "vemra-connect.service: exit status 1\n"},
      {"daemon-reload start", "3",
       "Failed to enable and start service: systemctl daemon-reload: exit "
       "status 3; systemctl start vemra-connect.service: exit status 3\n"},
  };
  // Each case clears both logs first, so Calls() holds only this run's three lines.
  for (const Case& c : cases) {
    standIns_.Clear();
    // The second case fails two steps with status 3. The message joins both errors with "; " in
    // step order and leaves out the enable that passed.
    RunResult r = Run({"install"}, c.fail, c.status);
    // Failed steps still give exit code 0; only the printed text reports them.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Setting up systemd service...\n" + c.want) << c.fail;
    // Every step runs whatever the one before did.
    EXPECT_EQ(standIns_.Calls(), kInstallCalls) << c.fail;
  }
}

TEST_F(ServiceTest, InstallWithoutSystemctl) {
  TempDir emptyPath;
  RunOptions o;
  o.env["PATH"] = emptyPath.path();
  RunResult r = ExecIn(root_, {"install"}, o);
  EXPECT_EQ(r.exitCode, 0);
  const std::string missing =
      "exec: \"systemctl\": executable file not found in $PATH";
  EXPECT_EQ(r.out,
            "Setting up systemd service...\n"
            "Failed to enable and start service: systemctl daemon-reload: " +
                missing +
                "; systemctl enable vemra-connect.service: " + missing +
                "; systemctl start vemra-connect.service: " + missing + "\n");
  // The unit file is written before any systemctl step, so it exists even though all three steps
  // failed.
  EXPECT_EQ(ReadFile(root_.UnitPath()), kUnitText);
}

TEST_F(ServiceTest, InstallAsOrdinaryUserRunsNothing) {
  // etc/systemd/system belongs to root with mode 0755.
  RunResult r = Run({"install"}, "", "", /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Setting up systemd service...\n"
            "Failed to write service file (sudo required): open " +
                root_.UnitPath() + ": permission denied\n");
  EXPECT_EQ(r.err, "");
  // The failed open leaves no file behind.
  EXPECT_FALSE(Exists(root_.UnitPath()));
  EXPECT_EQ(standIns_.Calls(), "");
}

TEST_F(ServiceTest, UninstallRunsEveryStepAndKeepsTheProgram) {
  // A fake installed program, so the test can check that uninstall removes only the unit.
  WriteFile(root_.InstalledProgramPath(), "program", 0755);
  ASSERT_EQ(Run({"install"}).exitCode, 0);
  // Drops the install's three calls so that only uninstall's show.
  standIns_.Clear();

  RunResult r = Run({"uninstall"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Running uninstall...\n") + kUninstallDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(standIns_.Calls(), kUninstallCalls);
  EXPECT_FALSE(Exists(root_.UnitPath()));
  EXPECT_EQ(ReadFile(root_.InstalledProgramPath()), "program");
}

TEST_F(ServiceTest, UninstallReportsFailuresOfAnInstalledService) {
  struct Case {
    std::string name;
    bool unitPresent;
    std::string fail, want;
  } cases[] = {
      // Never installed: systemctl fails for want of the unit, which says
      // nothing new.
      {"never-installed", false, "stop disable daemon-reload",
       std::string("Running uninstall...\n") + kUninstallDone},
      {"stop-fails", true, "stop",
       std::string(
           "Running uninstall...\n"
           "Failed to stop service: systemctl stop vemra-connect.service: "
           "exit status 5\n") +
           kUninstallDone},
      {"all-fail", true, "stop disable daemon-reload",
       std::string(
           "Running uninstall...\n"
           "Failed to stop service: systemctl stop vemra-connect.service: "
           "exit status 5\n"
           "Failed to disable service: systemctl disable "
           "vemra-connect.service: exit status 5\n"
           "Failed to reload systemd: systemctl daemon-reload: exit status "
           "5\n") +
           kUninstallDone},
  };
  for (const Case& c : cases) {
    // unlink's result is ignored, so a unit that is already missing is fine. Each case starts from
    // the state set only by unitPresent.
    standIns_.Clear();
    ::unlink(root_.UnitPath().c_str());
    if (c.unitPresent) WriteFile(root_.UnitPath(), kUnitText);
    // Failing steps exit with status 5. The never-installed case fails all three steps yet prints
    // only the normal closing line.
    RunResult r = Run({"uninstall"}, c.fail, "5");
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(standIns_.Calls(), kUninstallCalls) << c.name;
    // The unit is gone afterwards in every case, even when stop, disable and reload all fail.
    EXPECT_FALSE(Exists(root_.UnitPath())) << c.name;
  }
}

TEST_F(ServiceTest, UninstallAsOrdinaryUserDoesNotClaimSuccess) {
  WriteFile(root_.UnitPath(), kUnitText);
  RunResult r = Run({"uninstall"}, "", "", /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Running uninstall...\n"
            "Failed to remove service file (sudo required): remove " +
                root_.UnitPath() + ": permission denied\n");
  // Unlike install, an unprivileged uninstall still runs all three systemctl steps. The removal
  // error takes the place of kUninstallDone.
  EXPECT_EQ(standIns_.Calls(), kUninstallCalls);
  // The unit survives because the unprivileged run cannot delete it.
  EXPECT_EQ(ReadFile(root_.UnitPath()), kUnitText);
}

TEST_F(ServiceTest, TerminalCommandsShareTheTerminal) {
  struct Case {
    std::vector<std::string> args;
    std::string program, firstArg, call;
  } cases[] = {
      {{"start"},
       "systemctl",
       "start",
       "systemctl [start] [vemra-connect.service]\n"},
      {{"stop"},
       "systemctl",
       "stop",
       "systemctl [stop] [vemra-connect.service]\n"},
      {{"restart"},
       "systemctl",
       "restart",
       "systemctl [restart] [vemra-connect.service]\n"},
      {{"status"},
       "systemctl",
       "status",
       "systemctl [status] [vemra-connect.service]\n"},
      // Positional arguments are ignored.
      {{"status", "now"},
       "systemctl",
       "status",
       "systemctl [status] [vemra-connect.service]\n"},
      {{"logs"},
       "journalctl",
       "-u",
       "journalctl [-u] [vemra-connect.service] [-f] [-n] [50]\n"},
  };
  for (const Case& c : cases) {
    // The program's own failure (systemctl status of a stopped service
    // exits 3) is neither reported nor passed on.
    for (const std::string& fail : {std::string(), c.firstArg}) {
      standIns_.Clear();
      RunResult r = Run(c.args, fail, "3");
      EXPECT_EQ(r.exitCode, 0) << c.args[0];
      // The child wrote straight to our standard output and error.
      EXPECT_EQ(r.out, c.program + " stdout\n") << c.args[0];
      EXPECT_EQ(r.err, c.program + " stderr\n") << c.args[0];
      // Extra positional words are dropped, and logs adds -f -n 50 after the unit name.
      EXPECT_EQ(standIns_.Calls(), c.call);
      // Exactly one call per command, with /dev/null recorded as its stdin.
      EXPECT_EQ(standIns_.Stdins(), "/dev/null\n");
    }
  }
}

TEST_F(ServiceTest, TerminalCommandsWithoutTheProgramSayNothing) {
  TempDir emptyPath;
  // With an empty PATH, each command's failed lookup prints nothing on either stream and still
  // exits 0.
  for (const char* command : {"start", "stop", "restart", "status", "logs"}) {
    RunOptions o;
    o.env["PATH"] = emptyPath.path();
    RunResult r = ExecIn(root_, {command}, o);
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, "") << command;
  }
}

// The unit the binary writes, checked by systemd's own verifier when the
// machine has it. The verifier needs the standard targets and an existing
// program, so it gets a root of its own with a copy of the system units.
TEST_F(ServiceTest, SystemdAcceptsTheUnit) {
  // If the machine lacks systemd-analyze or its unit directory, the test is skipped rather than
  // failed.
  const std::string analyze = "/usr/bin/systemd-analyze";
  const std::string systemUnits = "/usr/lib/systemd/system";
  if (::access(analyze.c_str(), X_OK) != 0 ||
      !Exists(systemUnits + "/multi-user.target")) {
    GTEST_SKIP() << "systemd-analyze or the system units are not available";
  }
  ASSERT_EQ(Run({"install"}).exitCode, 0);
  // The system units are copied under the private root so that --root can resolve
  // multi-user.target, named by WantedBy. copy_symlinks keeps linked units as links.
  std::filesystem::create_directories(root_.path() + "/usr/lib/systemd");
  std::filesystem::copy(systemUnits, root_.path() + "/usr/lib/systemd/system",
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::copy_symlinks);
  // /bin/true sits at the ExecStart path, so the verifier finds an existing executable there.
  std::filesystem::copy_file("/bin/true", root_.InstalledProgramPath());
  RunOptions o;
  o.binary = analyze;
  // systemd-analyze runs directly, not inside the private root; --root points it at the root.
  RunResult r = Exec({"verify", "--root=" + root_.path(), root_.UnitPath()}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Any warning on either stream fails the test, not only a nonzero exit.
  EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
}  // namespace vemra::e2e
