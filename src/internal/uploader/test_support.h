#pragma once

// Helpers for the tests of this package only (included by *_test.cpp).

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "internal/logging/logger.h"

namespace vemra::uploader::testing {

/// Points the process-wide logger at a memory file for the scope, then back
/// at standard output.
class LogCapture {
 public:
  LogCapture() : fd_(::memfd_create("log", MFD_CLOEXEC)) {
    if (fd_ < 0) ADD_FAILURE() << "memfd_create failed";
    logging::logger().SetFd(fd_);
  }
  ~LogCapture() {
    logging::logger().SetFd(1);
    if (fd_ >= 0) ::close(fd_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const {
    std::string out;
    char buf[8192];
    off_t off = 0;
    for (;;) {
      ssize_t n = ::pread(fd_, buf, sizeof buf, off);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      off += n;
    }
    return out;
  }

  /// Every line without its "time=... " field and without the line feed,
  /// so that tests can compare the rest byte for byte.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::string text = Text();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (line.rfind("time=", 0) == 0) {
        size_t blank = line.find(' ');
        line = blank == std::string::npos ? "" : line.substr(blank + 1);
      }
      out.push_back(line);
      pos = end + 1;
    }
    return out;
  }

 private:
  int fd_;
};

}  // namespace vemra::uploader::testing
