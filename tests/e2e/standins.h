#pragma once

#include <sys/stat.h>

#include <string>

#include "e2e/harness.h"

// Recording stand-ins for the system programs the service commands run.
namespace vemra::e2e {

/// A directory holding `systemctl` and `journalctl` shell scripts that take
/// the place of the real ones when the directory leads PATH. Each call
/// appends one line to Calls(): the program's name and each argument in
/// brackets ("systemctl [enable] [vemra-connect.service]"), so that split
/// or merged arguments show. It also records what its standard input is
/// (Stdins(), one line per call), writes "<name> stdout" to standard output
/// and "<name> stderr" to standard error, and exits with STANDIN_STATUS
/// (default 1) when its first argument is one of the words in STANDIN_FAIL,
/// 0 otherwise. The logs are writable by every user, so that a call made
/// by an unprivileged run is recorded too.
class StandIns {
 public:
  StandIns() {
    for (const char* name : {"systemctl", "journalctl"}) {
      WriteFile(dir_ / name,
                "#!/bin/sh\n"
                "line=" +
                    std::string(name) +
                    "\n"
                    "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                    "printf '%s\\n' \"$line\" >> '" +
                    CallsPath() +
                    "'\n"
                    "/usr/bin/readlink /proc/$$/fd/0 >> '" +
                    StdinsPath() +
                    "'\n"
                    "echo '" +
                    name +
                    " stdout'\n"
                    "echo '" +
                    name +
                    " stderr' >&2\n"
                    "case \" $STANDIN_FAIL \" in *\" $1 \"*) exit "
                    "\"${STANDIN_STATUS:-1}\";; esac\n"
                    "exit 0\n",
                0755);
      ::chmod((dir_ / name).c_str(), 0755);
    }
    for (const std::string& log : {CallsPath(), StdinsPath()}) {
      WriteFile(log, "");
      ::chmod(log.c_str(), 0666);
    }
  }

  /// The directory to put first in PATH.
  const std::string& Dir() const { return dir_.path(); }
  /// Every call so far, one line each.
  std::string Calls() const { return ReadFile(CallsPath()); }
  /// The standard input of every call so far, one line each.
  std::string Stdins() const { return ReadFile(StdinsPath()); }
  /// Forgets the calls so far.
  void Clear() const {
    for (const std::string& log : {CallsPath(), StdinsPath()}) {
      WriteFile(log, "");
    }
  }

 private:
  std::string CallsPath() const { return dir_ / "calls.log"; }
  std::string StdinsPath() const { return dir_ / "stdins.log"; }

  TempDir dir_;
};

}  // namespace vemra::e2e
