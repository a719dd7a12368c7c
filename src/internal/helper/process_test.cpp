/*
 * Runs real programs through the process helpers and checks the error text for each outcome, the
 * PATH lookup, argument passing, where the child's standard streams point, stray descriptors and
 * interrupted waits. ScopedPath sets the PATH that a child is searched in, and CapturedStreams
 * points fd 1 and 2 at files. Each of them sits in an inner block so that it is undone before the
 * files are read.
 */
#include "internal/helper/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/harness.h"

namespace vemra::helper {
namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;

// Sets PATH for the duration of a test and restores it afterwards.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    // An unset PATH leaves old_ empty, so the destructor unsets PATH rather than setting it to an
    // empty value.
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

// Points this process's fd 1 and 2 at files until destroyed.
class CapturedStreams {
 public:
  CapturedStreams(const std::string& outPath, const std::string& errPath) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Flushing first sends text already buffered to the old targets, and the duplicates let
    // Restore put those targets back.
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
  }
  ~CapturedStreams() { Restore(); }
  void Restore() {
    if (savedOut_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    // Marks the streams as restored, so the destructor's later call does nothing.
    savedOut_ = savedErr_ = -1;
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

 private:
  int savedOut_ = -1, savedErr_ = -1;
};

TEST(ProcessTest, OutcomeTexts) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;  // "" for success
  } cases[] = {
      {"true", {}, ""},
      {"sh", {"-c", "exit 3"}, "exit status 3"},
      {"sh", {"-c", "exit 255"}, "exit status 255"},
      {"sh", {"-c", "kill -KILL $$"}, "signal: killed"},
      {"sh", {"-c", "kill -TERM $$"}, "signal: terminated"},
      {"vemra-no-such-program",
       {},
       "exec: \"vemra-no-such-program\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    // Both stream modes must describe every outcome with the same text.
    for (auto run : {&RunQuiet, &RunAttached}) {
      errors::Error err = run(c.program, c.args);
      EXPECT_EQ(err.Text(), c.want) << c.program;
    }
  }
}

TEST(ProcessTest, LooksUpTheProgramInTheInheritedPath) {
  TempDir bin;
  WriteFile(bin / "vemra-probe", "#!/bin/sh\nexit 7\n", 0755);
  WriteFile(bin / "vemra-not-executable", "#!/bin/sh\nexit 0\n", 0644);
  {
    // The missing first directory is skipped. A file that is found but lacks execute permission
    // reports permission denied, not not-found.
    ScopedPath path("/nonexistent:" + bin.path());
    EXPECT_EQ(RunQuiet("vemra-probe", {}).Text(), "exit status 7");
    EXPECT_EQ(RunQuiet("vemra-not-executable", {}).Text(),
              "exec: \"vemra-not-executable\": permission denied");
  }
  {
    // Without bin in PATH the bare name is not found, and RunSystemctl's lookup of systemctl fails
    // the same way.
    ScopedPath path("/nonexistent");
    EXPECT_EQ(RunQuiet("vemra-probe", {}).Text(),
              "exec: \"vemra-probe\": executable file not found in $PATH");
    EXPECT_EQ(RunSystemctl({"status"}).Text(),
              "exec: \"systemctl\": executable file not found in $PATH");
  }
}

TEST(ProcessTest, ArgumentsReachTheProgramVerbatim) {
  TempDir dir;
  std::string out = dir / "argv";
  // No shell of ours sees these: blanks, globs and dollars stay literal.
  errors::Error err = RunQuiet("sh", {"-c", "printf '%s\\n' \"$@\" > \"$0\"",
                                      out, "a b", "*", "$HOME", "", "--x"});
  // printf repeats its format for each argument, so the five arguments after out give five lines,
  // the empty one an empty line.
  ASSERT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(ReadFile(out), "a b\n*\n$HOME\n\n--x\n");
}

TEST(ProcessTest, QuietRunWritesNothingAndReadsNothing) {
  TempDir dir;
  std::string seen = dir / "stdin";
  errors::Error err;
  {
    CapturedStreams cap(dir / "out", dir / "err");
    err = RunQuiet("sh", {"-c",
                          "echo leak; echo leak >&2; "
                          "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 "
                          "| cat > \"$0\"",
                          seen});
  }
  EXPECT_TRUE(err.ok()) << err.Text();
  // The quiet child's echoes went to /dev/null, so nothing reached our captured fd 1 or 2.
  EXPECT_EQ(ReadFile(dir / "out"), "");
  EXPECT_EQ(ReadFile(dir / "err"), "");
  EXPECT_EQ(ReadFile(seen), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(ProcessTest, AttachedRunSharesOurStreamsInOrder) {
  TempDir dir;
  errors::Error err;
  {
    CapturedStreams cap(dir / "out", dir / "err");
    // Still in our stdio buffer when the child starts: must come first.
    std::fputs("before|", stdout);
    err = RunAttached(
        "sh", {"-c",
               "echo child; echo child-err >&2; "
               "readlink /proc/$$/fd/0; "
               "[ \"$(readlink /proc/$$/fd/1)\" = \"$0\" ] && echo same-file",
               dir / "out"});
    std::fputs("after\n", stdout);
  }
  EXPECT_TRUE(err.ok()) << err.Text();
  // before| comes first only because Spawn flushes stdout before it starts the child.
  EXPECT_EQ(ReadFile(dir / "out"),
            "before|child\n/dev/null\nsame-file\nafter\n");
  EXPECT_EQ(ReadFile(dir / "err"), "child-err\n");
}

TEST(ProcessTest, ChildGetsNoStrayDescriptors) {
  TempDir dir;
  int fd = ::open((dir / "x").c_str(), O_WRONLY | O_CREAT, 0600);  // no CLOEXEC
  ASSERT_GE(fd, 0);
  // Fd 37 lacks close-on-exec, so only Spawn's close-from-3 action keeps it out of the child,
  // which exits 1 if it can see it.
  int high = ::dup2(fd, 37);
  ::close(fd);
  ASSERT_EQ(high, 37);
  EXPECT_EQ(
      RunQuiet("sh", {"-c", "[ -e /proc/$$/fd/37 ] && exit 1; exit 0"}).Text(),
      "");
  ::close(high);
}

void Nothing(int) {}

TEST(ProcessTest, WaitSurvivesInterruptingSignals) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = Nothing;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: waitpid sees EINTR
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
  // Firing every 20 ms, the timer interrupts the 0.3 s wait about fifteen times, and each
  // interrupted waitpid must be retried for exit status 4 to come back.
  struct itimerval every20ms {};
  every20ms.it_interval.tv_usec = 20000;
  every20ms.it_value.tv_usec = 20000;
  ::setitimer(ITIMER_REAL, &every20ms, nullptr);

  errors::Error err = RunQuiet("sh", {"-c", "sleep 0.3; exit 4"});

  // The timer and the old handler are put back before the check, so a failing expectation leaves
  // no SIGALRM running for later tests.
  struct itimerval off {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(err.Text(), "exit status 4");
}

}  // namespace
}  // namespace vemra::helper
