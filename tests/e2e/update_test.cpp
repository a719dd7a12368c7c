// The self-update of the binary with the real curl against the loopback
// receiver serving release files, inside a private root, with a recording
// stand-in for systemctl.

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/receiver.h"
#include "e2e/standins.h"

namespace vemra::e2e {
namespace {

#if defined(__x86_64__)
constexpr char kArch[] = "amd64";
// An ELF machine code other than this build's. It is written into a copy of a real executable to
// make the foreign-architecture release.
constexpr uint16_t kForeignMachine = EM_AARCH64;
#elif defined(__aarch64__)
constexpr char kArch[] = "arm64";
constexpr uint16_t kForeignMachine = EM_X86_64;
#else
#error "name this architecture as the release files do"
#endif

// The request-path prefix of the release package. Publish stores files under the same path in
// releases_, and the binary's release base is the receiver's URL plus this prefix.
const char kPackage[] = "/api/packages/quovex/generic/vemra-connect";
// A shell script as the installed program, so an untouched file is easy to tell apart from the ELF
// release.
const char kOldProgram[] = "#!/bin/sh\necho old program\n";
// The only call a successful update makes.
const char kRestartCall[] = "systemctl [restart] [vemra-connect.service]\n";
constexpr uid_t kNobody = 65534;

std::string ReleaseName() { return std::string("vemra-connect-") + kArch; }

// The request path of a release file for `segment` (already escaped).
std::string ReleasePath(const std::string& segment) {
  // For segment v1.2.3 on x86_64 this gives
  // /api/packages/quovex/generic/vemra-connect/v1.2.3/vemra-connect-amd64.
  return std::string(kPackage) + "/" + segment + "/" + ReleaseName();
}

// Returns sha256sum's raw stdout: the hex digest, two spaces and the path exactly as given. A
// failed run fails the test, but its output is still returned.
std::string Sha256Line(const std::string& path) {
  RunOptions o;
  o.binary = "/usr/bin/sha256sum";
  RunResult r = Exec({path}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Returns the names sorted, so comparisons do not depend on directory order. A leftover
// vemra-connect.tmp shows up as a second entry.
std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Lists every request the receiver has logged since it started, as "METHOD path". The log is never
// cleared, so tests count from a size taken earlier.
std::vector<std::string> RequestPaths(const Receiver& rx) {
  std::vector<std::string> paths;
  for (const Request& r : rx.Requests())
    paths.push_back(r.method + " " + r.path);
  return paths;
}

class UpdateTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, and releases_ comes before rx_, so releases_.path() is
  // valid when the receiver is constructed.
  UpdateTest() : rx_(ReceiverOptions{.staticDir = releases_.path()}) {
    WriteFile(root_.InstalledProgramPath(), kOldProgram, 0755);
    // A real executable of this machine stands in for a release build.
    release_ = ReadFile("/bin/true");
  }

  // Publishes `data` as the release `segment` with a checksum file in
  // sha256sum's format; `checksum` replaces that file's text when given.
  void Publish(const std::string& segment, const std::string& data,
               const std::optional<std::string>& checksum = std::nullopt) {
    // Files go under releases_ at the very path the binary requests, so the receiver's static
    // directory serves them.
    const std::string dir = releases_.path() + kPackage + "/" + segment;
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/" + ReleaseName();
    WriteFile(file, data, 0644);
    if (checksum) {
      WriteFile(file + ".sha256", *checksum);
    } else {
      // "<hex>  <path>" with the file's name as published.
      std::string line = Sha256Line(file);
      // Keeps the hex digest before the first space and swaps sha256sum's full path for the bare
      // release name.
      line = line.substr(0, line.find(' ')) + "  " + ReleaseName() + "\n";
      WriteFile(file + ".sha256", line);
    }
  }

  RunResult Update(const std::vector<std::string>& args,
                   bool unprivileged = false, const std::string& path = "") {
    RunOptions o;
    o.env["PATH"] = path.empty() ? standIns_.Dir() + ":/usr/bin:/bin" : path;
    o.env["VEMRA_TEST_RELEASE_BASE"] = rx_.BaseURL() + kPackage;
    // A restart of a service that was never installed fails; that must not
    // show.
    o.env["STANDIN_FAIL"] = "restart";
    // Restart exits 5. Tests that expect an exact stdout and an empty stderr therefore show that
    // this failure never appears.
    o.env["STANDIN_STATUS"] = "5";
    if (unprivileged) {
      o.uid = kNobody;
      o.gid = kNobody;
    }
    std::vector<std::string> argv = {"update"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ExecIn(root_, argv, o);
  }

  // After a failure: the old program untouched, no temporary file left,
  // no restart.
  void ExpectUntouched(const std::string& what) {
    // Not EXPECT_EQ: a release in its place would be dumped byte by byte.
    EXPECT_TRUE(ReadFile(root_.InstalledProgramPath()) == kOldProgram) << what;
    EXPECT_EQ(ModeOf(root_.InstalledProgramPath()), 0755u) << what;
    // Only the program may remain in usr/local/bin; a leftover .tmp would add a second entry.
    EXPECT_EQ(DirEntries(root_.path() + "/usr/local/bin"),
              std::vector<std::string>{"vemra-connect"})
        << what;
    // No systemctl call at all, so a failed update never restarts anything.
    EXPECT_EQ(standIns_.Calls(), "") << what;
  }

  PrivateRoot root_;
  StandIns standIns_;
  TempDir releases_;
  Receiver rx_;
  std::string release_;
};

TEST_F(UpdateTest, ReplacesTheProgramAndRestarts) {
  Publish("latest", release_);
  // A leftover of an interrupted update is simply replaced.
  WriteFile(root_.path() + "/usr/local/bin/vemra-connect.tmp", "stale", 0600);
  // The stale 0600 .tmp exists before the run. Afterwards only vemra-connect remains, with mode
  // 0755.
  RunResult r = Update({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Downloading version latest for architecture ") +
                       kArch +
                       "...\n"
                       "Update successful. Restarting service...\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(root_.InstalledProgramPath()) == release_);
  EXPECT_EQ(ModeOf(root_.InstalledProgramPath()), 0755u);
  EXPECT_EQ(DirEntries(root_.path() + "/usr/local/bin"),
            std::vector<std::string>{"vemra-connect"});
  EXPECT_EQ(standIns_.Calls(), kRestartCall);
  // Exactly two requests: the release first, then its checksum.
  EXPECT_EQ(
      RequestPaths(rx_),
      (std::vector<std::string>{"GET " + ReleasePath("latest"),
                                "GET " + ReleasePath("latest") + ".sha256"}));
}

TEST_F(UpdateTest, VersionFlagForms) {
  Publish("latest", release_);
  Publish("v1.2.3", release_);
  struct Case {
    std::vector<std::string> args;
    std::string version;
  } cases[] = {
      {{}, "latest"},
      {{"--version", ""}, "latest"},
      {{"--version=latest"}, "latest"},
      {{"--version", "v1.2.3"}, "v1.2.3"},
      {{"--version=v1.2.3"}, "v1.2.3"},
  };
  // The request count after the previous case. Each case checks its own two new entries starting
  // from this index.
  size_t seen = 0;
  for (const Case& c : cases) {
    const std::string what = c.args.empty() ? "(none)" : c.args.back();
    // Restores the old program so each case's replacement can be observed.
    WriteFile(root_.InstalledProgramPath(), kOldProgram, 0755);
    standIns_.Clear();
    RunResult r = Update(c.args);
    EXPECT_EQ(r.out, "Downloading version " + c.version + " for architecture " +
                         kArch +
                         "...\nUpdate successful. Restarting service...\n")
        << what;
    EXPECT_TRUE(ReadFile(root_.InstalledProgramPath()) == release_) << what;
    EXPECT_EQ(standIns_.Calls(), kRestartCall) << what;
    std::vector<std::string> paths = RequestPaths(rx_);
    ASSERT_EQ(paths.size(), seen + 2) << what;
    EXPECT_EQ(paths[seen], "GET " + ReleasePath(c.version)) << what;
    seen = paths.size();
  }
}

TEST_F(UpdateTest, RefusesWhatItCannotVerify) {
  std::string script = "#!/bin/sh\necho not a program\n";
  std::string foreign = release_;
  // Offset 18 of an ELF header is e_machine, two bytes read little-endian below. Overwriting it
  // gives a valid ELF file for another machine.
  std::memcpy(foreign.data() + 18, &kForeignMachine, sizeof kForeignMachine);
  // A digest of the right length and form, so only the comparison can reject it.
  const std::string wrongDigest(64, 'a');

  Publish("bad-digest", release_, wrongDigest + "  " + ReleaseName() + "\n");
  Publish("no-digest", release_);
  // Without its checksum file, only the checksum download fails; the release itself is still
  // served.
  std::filesystem::remove(releases_.path() + ReleasePath("no-digest") +
                          ".sha256");
  // Text that does not begin with a hex digest.
  Publish("garbage-digest", release_, "<html>Not Found</html>\n");
  Publish("script", script);
  Publish("foreign", foreign);

  // The real digest of the published file: the first 64 characters of sha256sum's line.
  const std::string actual =
      Sha256Line(releases_.path() + ReleasePath("bad-digest"));
  struct Case {
    std::string version, want;
  } cases[] = {
      {"v9.9.9", "Download failed: exit status 22"},
      {"bad-digest", "Verification failed: checksum mismatch (expected " +
                         wrongDigest + ", got " + actual.substr(0, 64) + ")"},
      {"no-digest",
       "Verification failed: cannot download checksum: exit status 22"},
      {"garbage-digest",
       "Verification failed: checksum file does not start with a SHA-256 "
       "digest"},
      {"script", "Verification failed: not an ELF executable"},
      {"foreign",
       "Verification failed: ELF executable for another architecture "
       "(machine " +
           std::to_string(kForeignMachine) + ", this program is " +
           std::to_string(static_cast<unsigned char>(release_[18]) |
                          static_cast<unsigned char>(release_[19]) << 8) +
           ")"},
  };
  // The logs are never cleared between cases, so each ExpectUntouched also confirms that no
  // earlier case restarted anything.
  for (const Case& c : cases) {
    RunResult r = Update({"--version", c.version});
    EXPECT_EQ(r.exitCode, 0) << c.version;
    EXPECT_EQ(r.out, "Downloading version " + c.version + " for architecture " +
                         kArch + "...\n" + c.want + "\n")
        << c.version;
    EXPECT_EQ(r.err, "") << c.version;
    ExpectUntouched(c.version);
  }
}

// Whatever the operator types, it is one segment of the address: the
// receiver's log shows exactly what was asked for.
TEST_F(UpdateTest, VersionCannotLeaveItsSegment) {
  // Releases where an escape from the version's segment would land, so
  // that such an escape would show as a success.
  Publish("latest", release_);
  Publish("v1", release_);
  // Puts a release with a valid checksum in the package directory and in its parent. A segment
  // that resolved upward would find a release there and succeed.
  for (const std::string& dir :
       {std::string(kPackage), std::string(kPackage) + "/.."}) {
    const std::string file = releases_.path() + dir + "/" + ReleaseName();
    WriteFile(file, release_);
    WriteFile(file + ".sha256", Sha256Line(file));
  }
  struct Case {
    std::string version, segment;
  } cases[] = {
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"../latest", "..%2Flatest"},
      {"x/..", "x%2F.."},
      {"v1?x=", "v1%3Fx%3D"},
      {"v1#", "v1%23"},
      {"v1/vemra-connect-amd64.sha256?", "v1%2Fvemra-connect-amd64.sha256%3F"},
      {"%2E%2E", "%252E%252E"},
      {"v1 [1-2]", "v1%20%5B1-2%5D"},
  };
  for (const Case& c : cases) {
    const size_t before = rx_.Requests().size();
    RunResult r = Update({"--version", c.version});
    EXPECT_EQ(r.out, "Downloading version " + c.version + " for architecture " +
                         kArch + "...\nDownload failed: exit status 22\n")
        << c.version;
    std::vector<std::string> paths = RequestPaths(rx_);
    // Exactly one request per case: the release download fails, so the checksum is never asked
    // for.
    ASSERT_EQ(paths.size(), before + 1) << c.version;
    // '%' is escaped too, so "%2E%2E" arrives as "%252E%252E". '/', '?', '#', ' ', '[' and ']' are
    // likewise escaped and stay inside the segment.
    EXPECT_EQ(paths[before], "GET " + ReleasePath(c.segment)) << c.version;
    ExpectUntouched(c.version);
  }
}

TEST_F(UpdateTest, OrdinaryUserCannotWriteTheDownload) {
  Publish("latest", release_);
  RunResult r = Update({}, /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 0);
  // Status 23 here, unlike the 22 seen when a release is missing: curl is found and the release
  // exists, but the unprivileged run cannot write the download.
  EXPECT_EQ(r.out, std::string("Downloading version latest for architecture ") +
                       kArch + "...\nDownload failed: exit status 23\n");
  ExpectUntouched("unprivileged");
}

TEST_F(UpdateTest, WithoutCurl) {
  Publish("latest", release_);
  RunResult r = Update({}, false, standIns_.Dir());
  EXPECT_EQ(r.out,
            std::string("Downloading version latest for architecture ") +
                kArch +
                "...\nDownload failed: exec: \"curl\": executable file not "
                "found in $PATH\n");
  ExpectUntouched("no curl");
  // No request reaches the receiver at all.
  EXPECT_TRUE(rx_.Requests().empty());
}

TEST_F(UpdateTest, FailedReplacementIsReportedWithoutRestart) {
  Publish("latest", release_);
  // A non-empty directory where the program should be: rename must fail.
  const std::string installed = root_.InstalledProgramPath();
  // A directory holding keep replaces the installed file, so renaming the .tmp onto it fails.
  std::filesystem::remove(installed);
  std::filesystem::create_directories(installed + "/keep");
  RunResult r = Update({});
  EXPECT_EQ(r.out, std::string("Downloading version latest for architecture ") +
                       kArch + "...\nUpdate failed: rename " + installed +
                       ".tmp " + installed + ": is a directory\n");
  // No restart follows the failed rename.
  EXPECT_EQ(standIns_.Calls(), "");
  // The .tmp is gone and the directory still stands as the only entry.
  EXPECT_EQ(DirEntries(root_.path() + "/usr/local/bin"),
            std::vector<std::string>{"vemra-connect"});
}

}  // namespace
}  // namespace vemra::e2e
