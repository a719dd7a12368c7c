// `cmake --install` of the build tree that holds the binaries under test,
// into a throw-away DESTDIR: the program lands at the installed-program
// path and each completion script where its shell looks for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

namespace fs = std::filesystem;

// A host program by name, from PATH; "" when it is not installed.
std::string HostProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a host shell command line (bash -c) with extra environment.
RunResult Shell(const std::string& script, std::map<std::string, std::string> env = {}) {
  RunOptions o;
  o.binary = "/bin/bash";
  o.env = std::move(env);
  return Exec({"-c", script}, o);
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

const char* kBashScript = "usr/local/share/bash-completion/completions/vemra-connect";
const char* kZshScript = "usr/local/share/zsh/site-functions/_vemra-connect";
const char* kFishScript = "usr/local/share/fish/vendor_completions.d/vemra-connect.fish";

class CMakeInstallTest : public ::testing::Test {
 protected:
  // One install for the whole suite: it is the thing under test, and each
  // test looks at a different side of it.
  static void SetUpTestSuite() {
    dest_ = new TempDir;
    std::string cmake = HostProgram("cmake");
    ASSERT_FALSE(cmake.empty()) << "cmake is not on PATH";
    RunOptions o;
    o.binary = cmake;
    o.env = {{"DESTDIR", dest_->path()}};
    o.timeout = std::chrono::minutes(2);
    std::string buildDir = fs::path(ProductBinary()).parent_path().string();
    install_ = new RunResult(Exec({"--install", buildDir, "--prefix", "/usr/local"}, o));
  }
  static void TearDownTestSuite() {
    delete install_;
    delete dest_;
  }
  void SetUp() override {
    ASSERT_NE(install_, nullptr);
    ASSERT_EQ(install_->exitCode, 0) << install_->out << install_->err;
  }

  static std::string Dest(const std::string& rel) { return *dest_ / rel; }

  static TempDir* dest_;
  static RunResult* install_;
};

TempDir* CMakeInstallTest::dest_ = nullptr;
RunResult* CMakeInstallTest::install_ = nullptr;

TEST_F(CMakeInstallTest, InstallsTheProgramAndTheCompletionScriptsOnly) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dest_->path())) {
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), dest_->path()).string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"usr/local/bin/vemra-connect", kBashScript,
                                             kFishScript, kZshScript}));

  struct stat st {};
  ASSERT_EQ(::stat(Dest("usr/local/bin/vemra-connect").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The installed program is the product build: same version text, same
  // architecture line as the binary in the build tree.
  RunOptions installed, built;
  installed.binary = Dest("usr/local/bin/vemra-connect");
  built.binary = ProductBinary();
  RunResult got = Exec({"version"}, installed);
  RunResult want = Exec({"version"}, built);
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.out.rfind("vemra-connect Version: ", 0), 0u) << got.out;
}

TEST_F(CMakeInstallTest, CompletionScriptsAreWhatTheProgramPrints) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bash", kBashScript}, {"zsh", kZshScript}, {"fish", kFishScript}};
  RunOptions o;
  o.binary = ProductBinary();
  for (const auto& [shell, rel] : cases) {
    RunResult printed = Exec({"completion", shell}, o);
    ASSERT_EQ(printed.exitCode, 0) << shell << printed.err;
    EXPECT_FALSE(printed.out.empty()) << shell;
    EXPECT_EQ(ReadFile(Dest(rel)), printed.out) << shell << " script differs from " << rel;
  }
}

// Each shell, left to its own lookup rules, finds and loads the installed
// script. The rules are the installed shells' own (Debian's bash-completion,
// zsh's fpath, fish's vendor directories), pointed at DESTDIR the way each
// shell allows: XDG_DATA_DIRS for bash-completion and fish, fpath for zsh.
TEST_F(CMakeInstallTest, ShellsLoadTheInstalledScripts) {
  const std::string share = Dest("usr/local/share");
  const std::string bashCompletion = "/usr/share/bash-completion/bash_completion";
  if (::access(bashCompletion.c_str(), R_OK) != 0 || HostProgram("zsh").empty() ||
      HostProgram("fish").empty()) {
    GTEST_SKIP() << "needs bash-completion, zsh and fish";
  }
  TempDir home;

  RunResult bash = Shell("source " + bashCompletion +
                             " && __load_completion vemra-connect && complete -p vemra-connect",
                         {{"XDG_DATA_DIRS", share}, {"HOME", home.path()}});
  EXPECT_EQ(bash.exitCode, 0) << bash.out << bash.err;
  EXPECT_NE(bash.out.find("vemra-connect"), std::string::npos) << bash.out;

  // The installed directory is the one below the default prefix that the
  // system's zsh searches without any set-up.
  RunResult fpath = Shell("zsh -fc 'print -rl -- $fpath'");
  EXPECT_NE(("\n" + fpath.out).find("\n/usr/local/share/zsh/site-functions\n"), std::string::npos)
      << fpath.out;
  RunResult zsh = Shell("zsh -fc " + Quote("fpath=(" + share +
                                           "/zsh/site-functions $fpath); autoload -Uz compinit; "
                                           "compinit -u -D; print -r -- ${_comps[vemra-connect]}"),
                        {{"HOME", home.path()}});
  EXPECT_EQ(zsh.exitCode, 0) << zsh.err;
  EXPECT_EQ(zsh.out, "_vemra-connect\n") << zsh.err;

  // fish loads a command's completions only once the command is on PATH.
  const char* path = std::getenv("PATH");
  RunResult fish = Shell("fish -c " + Quote("complete -C 'vemra-connect valid'"),
                         {{"XDG_DATA_DIRS", share + ":/usr/share"},
                          {"HOME", home.path()},
                          {"PATH", Dest("usr/local/bin") + ":" + (path ? path : "/usr/bin:/bin")}});
  EXPECT_EQ(fish.exitCode, 0) << fish.err;
  EXPECT_EQ(fish.out.rfind("validate", 0), 0u) << fish.out << fish.err;
}

}  // namespace
}  // namespace vemra::e2e
