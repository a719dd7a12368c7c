#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include "internal/helper/ensure_dir.h"
#include "internal/validate/config.h"

namespace vemra::validate {
namespace {

constexpr char kProbePrefix[] = ".vemra-connect-write-test-";
// Name clashes are only expected from a leftover probe or a concurrent
// validation; this many fresh names is plenty for either.
constexpr int kProbeAttempts = 10000;

uint32_t RandomSuffix() {
  uint32_t v;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof v))
    return v;
  // No entropy yet (early boot): a clash only costs another attempt.
  static thread_local std::minstd_rand fallback(
      static_cast<uint32_t>(::getpid()));
  return static_cast<uint32_t>(fallback());
}

}  // namespace

errors::Error validateWritableDir(const std::string& path) {
  if (errors::Error err = helper::EnsureDir(path)) {
    return errors::Error::Wrap("directory could not be created/found: ", err);
  }
  const std::string dir =
      (!path.empty() && path.back() == '/') ? path : path + "/";
  std::string probe;
  int fd = -1;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    probe = dir + kProbePrefix + std::to_string(RandomSuffix());
    fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return errors::Error::FromErrno("open", probe, errno);
  if (::close(fd) != 0) {
    int closeErr = errno;
    ::unlink(probe.c_str());
    return errors::Error::FromErrno("close", probe, closeErr);
  }
  if (::unlink(probe.c_str()) != 0)
    return errors::Error::FromErrno("remove", probe, errno);
  return {};
}

}  // namespace vemra::validate
