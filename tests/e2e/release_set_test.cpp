// The release set as scripts/release.sh makes it, fed to `update` through
// the loopback receiver over HTTPS, so that the release files' names and
// checksum format and the updater's download and checks cannot drift apart.
//
// The set comes from VEMRA_RELEASE_DIR when that names a directory made by
// scripts/release.sh (all targets: the foreign ones are then checked too);
// otherwise the product binary of this build is packaged with the same
// script ("release.sh --package"), so every test run covers the format.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

namespace fs = std::filesystem;

// The architecture name of this build, as the release files spell it.
#if defined(__x86_64__)
constexpr char kArch[] = "amd64";
#elif defined(__aarch64__)
constexpr char kArch[] = "arm64";
#elif defined(__arm__)
constexpr char kArch[] = "arm";
#else
#error "name this architecture as the release files do"
#endif

const char kPackage[] = "/api/packages/quovex/generic/vemra-connect";
const char kOldProgram[] = "#!/bin/sh\necho old program\n";

// What each release name must hold: ELF class, machine and (for arm) the
// hard-float EABI that Raspberry Pi OS armhf uses.
struct Target {
  std::string arch;
  unsigned char elfClass;
  uint16_t machine;
};
const std::vector<Target> kTargets = {
    {"amd64", ELFCLASS64, EM_X86_64},
    {"arm64", ELFCLASS64, EM_AARCH64},
    {"arm", ELFCLASS32, EM_ARM},
};

std::string Name(const std::string& arch) { return "vemra-connect-" + arch; }

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args) {
  RunOptions o;
  o.binary = binary;
  o.timeout = std::chrono::minutes(2);
  return Exec(args, o);
}

std::string Sha256Hex(const std::string& path) {
  RunResult r = RunProgram("/usr/bin/sha256sum", {path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.substr(0, r.out.find(' '));
}

struct ElfHeader {
  unsigned char elfClass = 0, data = 0;
  uint16_t machine = 0;
  uint32_t flags = 0;
};

// Reads the identification, machine and flags of an ELF file (both
// classes, little-endian as all targets are).
std::optional<ElfHeader> ReadElfHeader(const std::string& path) {
  std::string head = ReadFile(path).substr(0, sizeof(Elf64_Ehdr));
  if (head.size() < sizeof(Elf32_Ehdr) || head.compare(0, 4, ELFMAG) != 0) return std::nullopt;
  ElfHeader h;
  h.elfClass = static_cast<unsigned char>(head[EI_CLASS]);
  h.data = static_cast<unsigned char>(head[EI_DATA]);
  if (h.elfClass == ELFCLASS64 && head.size() >= sizeof(Elf64_Ehdr)) {
    Elf64_Ehdr e;
    std::memcpy(&e, head.data(), sizeof e);
    h.machine = e.e_machine;
    h.flags = e.e_flags;
  } else {
    Elf32_Ehdr e;
    std::memcpy(&e, head.data(), sizeof e);
    h.machine = e.e_machine;
    h.flags = e.e_flags;
  }
  return h;
}

class ReleaseSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* given = std::getenv("VEMRA_RELEASE_DIR");
    if (given != nullptr && *given != '\0' && fs::exists(fs::path(given) / Name(kArch))) {
      dir_ = new std::string(given);
      return;
    }
    packaged_ = new TempDir;
    dir_ = new std::string(packaged_->path());
    RunResult r = RunProgram("/bin/bash", {SourceDir() + "/scripts/release.sh", "--package", kArch,
                                    ProductBinary(), *dir_});
    packageResult_ = new RunResult(r);
  }
  static void TearDownTestSuite() {
    delete packageResult_;
    delete dir_;
    delete packaged_;
    packageResult_ = nullptr;
    dir_ = nullptr;
    packaged_ = nullptr;
  }
  void SetUp() override {
    if (packageResult_ != nullptr) {
      ASSERT_EQ(packageResult_->exitCode, 0)
          << "release.sh --package: " << packageResult_->out << packageResult_->err;
    }
    ASSERT_TRUE(fs::exists(File(kArch))) << "no " << Name(kArch) << " in " << *dir_;
  }

  static std::string File(const std::string& arch) { return *dir_ + "/" + Name(arch); }

  // Publishes `file` with `checksumFile` under <package>/<version>/ as this
  // build's release name.
  void Publish(const std::string& version, const std::string& file,
               const std::string& checksumFile) {
    fs::path dir = fs::path(releases_.path() + kPackage) / version;
    fs::create_directories(dir);
    fs::copy_file(file, dir / Name(kArch), fs::copy_options::overwrite_existing);
    fs::copy_file(checksumFile, dir / (Name(kArch) + ".sha256"),
                  fs::copy_options::overwrite_existing);
  }

  RunResult Update(const Receiver& rx, const std::vector<std::string>& args) {
    RunOptions o;
    o.env["PATH"] = standIns_.Dir() + ":/usr/bin:/bin";
    o.env["VEMRA_TEST_RELEASE_BASE"] = rx.BaseURL() + kPackage;
    o.env["CURL_CA_BUNDLE"] = CA().caCert;
    o.timeout = std::chrono::minutes(2);
    std::vector<std::string> argv = {"update"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ExecIn(root_, argv, o);
  }

  Receiver StartReceiver() {
    return Receiver(ReceiverOptions{
        .staticDir = releases_.path(), .tlsCert = CA().serverCert, .tlsKey = CA().serverKey});
  }

  // Made on first use: key generation is the slowest part of a test.
  const TestCA& CA() {
    if (!ca_) ca_ = MakeTestCA(caDir_.path());
    return *ca_;
  }

  static std::string* dir_;
  static TempDir* packaged_;
  static RunResult* packageResult_;

  TempDir caDir_;
  std::optional<TestCA> ca_;
  TempDir releases_;
  PrivateRoot root_;
  StandIns standIns_;
};

std::string* ReleaseSetTest::dir_ = nullptr;
TempDir* ReleaseSetTest::packaged_ = nullptr;
RunResult* ReleaseSetTest::packageResult_ = nullptr;

TEST_F(ReleaseSetTest, FilesFollowTheReleaseFormat) {
  const std::string manifest = ReadFile(*dir_ + "/MANIFEST.txt");
  int present = 0;
  for (const Target& t : kTargets) {
    const std::string file = File(t.arch);
    if (!fs::exists(file)) continue;
    ++present;
    SCOPED_TRACE(Name(t.arch));

    std::optional<ElfHeader> h = ReadElfHeader(file);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->elfClass, t.elfClass);
    EXPECT_EQ(h->data, ELFDATA2LSB);
    EXPECT_EQ(h->machine, t.machine);
    if (t.machine == EM_ARM) {
      EXPECT_EQ(h->flags & EF_ARM_EABIMASK, static_cast<uint32_t>(EF_ARM_EABI_VER5));
      EXPECT_NE(h->flags & EF_ARM_ABI_FLOAT_HARD, 0u) << "not the hard-float ABI of armhf";
    }
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);

    // Stripped: no static symbol table left.
    RunResult sections = RunProgram("/usr/bin/readelf", {"-S", "-W", file});
    ASSERT_EQ(sections.exitCode, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos);

    // The checksum file, byte for byte as sha256sum writes it.
    const std::string hex = Sha256Hex(file);
    EXPECT_EQ(ReadFile(file + ".sha256"), hex + "  " + Name(t.arch) + "\n");

    // The manifest names the file with its digest and its glibc needs.
    size_t at = manifest.find("\n" + Name(t.arch) + "\n");
    ASSERT_NE(at, std::string::npos) << manifest;
    size_t end = manifest.find("\n\n", at + 1);
    const std::string section = manifest.substr(at, end == std::string::npos ? end : end - at);
    EXPECT_NE(section.find("\n  sha256:     " + hex + "\n"), std::string::npos) << section;
    EXPECT_NE(section.find("\n  glibc:      >= 2."), std::string::npos) << section;
    EXPECT_NE(section.find("\n  target:     linux/" + t.arch + " "), std::string::npos) << section;
  }
  EXPECT_GE(present, 1);

  // sha256sum itself accepts every checksum file of the set.
  RunResult check = RunProgram("/bin/sh", {"-c", "cd '" + *dir_ + "' && sha256sum -c --strict *.sha256"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// The release file of this build's architecture, as published, is what
// `update` installs; the installed program then names the same architecture.
TEST_F(ReleaseSetTest, UpdateInstallsTheReleaseFile) {
  const std::string release = File(kArch);
  Publish("latest", release, release + ".sha256");
  Publish("v1.2.3", release, release + ".sha256");
  Receiver rx = StartReceiver();

  struct Case {
    std::vector<std::string> args;
    std::string version;
  };
  for (const Case& c : {Case{{}, "latest"}, Case{{"--version", "v1.2.3"}, "v1.2.3"}}) {
    SCOPED_TRACE(c.version);
    WriteFile(root_.InstalledProgramPath(), kOldProgram, 0755);
    standIns_.Clear();
    RunResult r = Update(rx, c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Downloading version " + c.version + " for architecture " + kArch +
                         "...\nUpdate successful. Restarting service...\n")
        << r.err;
    EXPECT_TRUE(ReadFile(root_.InstalledProgramPath()) == ReadFile(release))
        << "installed program differs from " << release;
    EXPECT_EQ(fs::status(root_.InstalledProgramPath()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(standIns_.Calls(), "systemctl [restart] [vemra-connect.service]\n");
  }

  std::vector<std::string> paths;
  for (const Request& req : rx.Requests()) paths.push_back(req.method + " " + req.path);
  const std::string base = std::string(kPackage) + "/";
  const std::string name = Name(kArch);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "GET " + base + "latest/" + name, "GET " + base + "latest/" + name + ".sha256",
                       "GET " + base + "v1.2.3/" + name, "GET " + base + "v1.2.3/" + name + ".sha256"}));

  // The name in the file name is the name the installed program reports.
  RunResult version = RunProgram(root_.InstalledProgramPath(), {"version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_NE(version.out.find("\nArchitecture: linux/" + std::string(kArch) + "\n"),
            std::string::npos)
      << version.out;
}

// Another target's file, even with a matching checksum, never replaces the
// program: only present when the set holds cross-built files.
TEST_F(ReleaseSetTest, UpdateRefusesAnotherTargetsFile) {
  std::vector<std::string> foreign;
  for (const Target& t : kTargets) {
    if (t.arch != kArch && fs::exists(File(t.arch))) foreign.push_back(t.arch);
  }
  if (foreign.empty()) GTEST_SKIP() << "the release set holds no other target's file";

  TempDir sums;
  for (const std::string& arch : foreign) {
    SCOPED_TRACE(arch);
    // A checksum that matches the foreign file under this build's name.
    const std::string sum = sums / (arch + ".sha256");
    WriteFile(sum, Sha256Hex(File(arch)) + "  " + Name(kArch) + "\n");
    Publish("latest", File(arch), sum);
    Receiver rx = StartReceiver();
    WriteFile(root_.InstalledProgramPath(), kOldProgram, 0755);
    standIns_.Clear();

    RunResult r = Update(rx, {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Update successful"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(root_.InstalledProgramPath()), kOldProgram);
    EXPECT_EQ(standIns_.Calls(), "");
  }
}

}  // namespace
}  // namespace vemra::e2e
