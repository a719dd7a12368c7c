#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the program's binaries the way the end-to-end tests need them.
//
// Every run of the test variant gets a private root (a fresh temporary
// directory passed as VEMRA_TEST_ROOT) under which the binary finds its
// configuration file, unit file and installed program, so no test touches
// the machine's real /etc or /usr/local/bin. The product binary is run only
// for what never touches a system path (help, errors, version).
namespace vemra::e2e {

/// Path of the product binary and of its test variant.
std::string ProductBinary();
std::string TestingBinary();
std::string SourceDir();

/// A temporary directory removed (recursively) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + rel
  std::string operator/(const std::string& rel) const;

 private:
  std::string path_;
};

/// A private root for the test variant: <root>/etc, <root>/etc/systemd/system
/// and <root>/usr/local/bin exist.
class PrivateRoot {
 public:
  PrivateRoot();
  const std::string& path() const { return dir_.path(); }
  std::string ConfigPath() const;
  std::string UnitPath() const;
  std::string InstalledProgramPath() const;
  /// Writes the configuration file verbatim.
  void WriteConfig(const std::string& text) const;
  /// The environment entries that point the test variant at this root.
  std::map<std::string, std::string> Env() const;

 private:
  TempDir dir_;
};

struct RunOptions {
  std::string binary;                          // default: TestingBinary()
  std::map<std::string, std::string> env;      // added to the environment
  std::vector<std::string> unsetEnv;           // removed from it
  std::optional<std::string> stdinData;        // nullopt: /dev/null
  std::chrono::milliseconds timeout{30000};    // then SIGKILL
  std::optional<uid_t> uid;                    // run as this user (root only)
  std::optional<gid_t> gid;
};

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // exit status, or -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  bool timedOut = false;
};

/// Runs `binary args...` to completion, capturing standard output and
/// standard error separately.
RunResult Exec(const std::vector<std::string>& args, const RunOptions& opts = {});

/// Runs the test variant inside `root`.
RunResult ExecIn(const PrivateRoot& root, const std::vector<std::string>& args,
                RunOptions opts = {});

/// A long-running child (the daemon, a receiver) with its standard output
/// and error collected in the background. Killed (SIGKILL) and reaped on
/// destruction if still running, so no test leaves a process behind.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const RunOptions& opts);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  /// Everything written to standard output so far (thread-safe snapshot).
  std::string Out() const;
  std::string Err() const;
  /// Waits until standard output contains `needle`; false on time-out or
  /// when the process ended without writing it.
  bool WaitForOutput(const std::string& needle, std::chrono::milliseconds timeout) const;
  void Signal(int sig) const;
  /// Waits for the end; returns nullopt on time-out (the process keeps
  /// running). Fills exitCode/signal in the result.
  std::optional<RunResult> Wait(std::chrono::milliseconds timeout);
  bool Running() const;

 private:
  struct Impl;
  Impl* impl_;
  pid_t pid_ = -1;
};

/// The log lines of a daemon's output, each split into key=value fields
/// with quoted values unescaped. Fails the test (ADD_FAILURE) for a line
/// that does not follow the log format.
struct LogLine {
  std::string time, level, msg;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string Attr(const std::string& key) const;  // first value, or ""
  std::string raw;
};
std::vector<LogLine> ParseLog(const std::string& out);

/// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, int mode = 0644);

}  // namespace vemra::e2e
