#include "internal/install/unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/helper/unique_fd.h"

namespace vemra::install {
namespace {

constexpr mode_t kNewUnitMode = 0644;

// Opens `path` for writing from the start. Creating and truncating are two
// separate opens so that we know whether the file is new: only a new file
// has its mode set. Returns the descriptor or -1 with errno set.
int OpenForRewrite(const std::string& path, bool* created) {
  // A file removed between the two opens sends us round again; a dangling
  // link would do so for ever, hence the bound.
  for (int round = 0; round < 3; ++round) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    kNewUnitMode);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
      *created = false;
      return fd;
    }
    if (errno != ENOENT) return -1;
  }
  errno = ENOENT;
  return -1;
}

}  // namespace

std::string UnitText(const std::string& programPath) {
  return "[Unit]\n"
         "Description=vemra-connect File Listener\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         programPath +
         " daemon\n"
         "Restart=always\n"
         "User=root\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

errors::Error WriteUnitFile(const std::string& path, const std::string& text) {
  bool created = false;
  helper::UniqueFd fd(OpenForRewrite(path, &created));
  if (fd.get() < 0) return errors::Error::FromErrno("open", path, errno);
  // The umask of a sudo session may be 077; systemd's tools and the
  // operator read the unit as an ordinary world-readable file.
  if (created && ::fchmod(fd.get(), kNewUnitMode) != 0) {
    return errors::Error::FromErrno("chmod", path, errno);
  }
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("write", path, errno);
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace vemra::install
