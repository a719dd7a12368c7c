#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal/helper/process.h"

extern char** environ;

namespace vemra::helper {
namespace {

// Owns a posix_spawn_file_actions_t.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

// Owns a posix_spawnattr_t.
class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// A started child. Whoever leaves without waiting (an exception on the way
// out) still reaps it, after killing it, so no zombie or orphan remains.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits for the end and describes it. A signal that interrupts the wait
  // (the operator's terminal, a timer of the caller) does not end it.
  errors::Error Wait() {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      int err = errno;
      pid_ = -1;  // nothing left that we could reap
      return errors::Error::FromErrno("wait", "", err);
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
      if (WEXITSTATUS(status) == 0) return {};
      return errors::Error::New("exit status " +
                                std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      std::string text;
      if (const char* d = ::sigdescr_np(sig); d != nullptr && *d != '\0') {
        text = "signal: " + std::string(d);
        // "Killed" reads "signal: killed", like the shell's word for it.
        size_t pos = 8;
        if (text[pos] >= 'A' && text[pos] <= 'Z') text[pos] += 'a' - 'A';
      } else {
        text = "killed by signal " + std::to_string(sig);
      }
      if (WCOREDUMP(status)) text += " (core dumped)";
      return errors::Error::New(text);
    }
    return errors::Error::New("unknown wait status " + std::to_string(status));
  }

 private:
  pid_t pid_;
};

enum class Streams { kAttached, kQuiet };

errors::Error Spawn(const std::string& program,
                    const std::vector<std::string>& args, Streams streams) {
  FileActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) {
    return errors::Error::New("exec: \"" + program +
                              "\": cannot prepare the child");
  }
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null",
                                              O_RDONLY, 0);
  if (rc == 0 && streams == Streams::kQuiet) {
    rc = ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null",
                                            O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  }
  // The child gets the three standard streams and nothing else of ours,
  // even a descriptor someone forgot to mark close-on-exec.
  if (rc == 0)
    rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  // The child starts with no blocked signals and the default action for the
  // ones a caller of ours might have set aside, so that `systemctl` or
  // `journalctl` behave as they would from a shell (an interrupt ends them).
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD}) {
    sigaddset(&defaults, sig);
  }
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  if (rc == 0) {
    rc = ::posix_spawnattr_setflags(
        attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc != 0)
    return errors::Error::FromErrno("exec:", "\"" + program + "\"", rc);

  std::vector<std::string> argvStrings;
  argvStrings.reserve(args.size() + 1);
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvStrings.size() + 1);
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Whatever we printed must reach the terminal before the child's output.
  std::fflush(stdout);
  std::fflush(stderr);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(),
                      argv.data(), environ);
  if (rc != 0) {
    if (rc == ENOENT && program.find('/') == std::string::npos) {
      return errors::Error::New("exec: \"" + program +
                                "\": executable file not found in $PATH");
    }
    return errors::Error::FromErrno("exec:", "\"" + program + "\"", rc);
  }
  Child child(pid);
  return child.Wait();
}

}  // namespace

errors::Error RunAttached(const std::string& program,
                          const std::vector<std::string>& args) {
  return Spawn(program, args, Streams::kAttached);
}

errors::Error RunQuiet(const std::string& program,
                       const std::vector<std::string>& args) {
  return Spawn(program, args, Streams::kQuiet);
}

errors::Error RunSystemctl(const std::vector<std::string>& args) {
  return RunQuiet("systemctl", args);
}

}  // namespace vemra::helper
