#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "internal/logging/logger.h"

namespace vemra::testing {

/// Sends the process-wide logger's lines into a temporary file for the
/// lifetime of the object (tests only; restores standard output after).
class LogCapture {
 public:
  LogCapture() {
    path_ = dir_ / "log";
    fd_ =
        ::open(path_.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    logging::logger().SetFd(fd_);
  }
  ~LogCapture() {
    logging::logger().SetFd(1);
    ::close(fd_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return e2e::ReadFile(path_); }
  std::vector<e2e::LogLine> Lines() const { return e2e::ParseLog(Text()); }

 private:
  e2e::TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace vemra::testing
