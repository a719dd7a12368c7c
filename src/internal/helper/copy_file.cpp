/*
 * Copies a file with plain read and write calls on descriptors held in UniqueFd. Each failure is
 * returned as an Error from FromErrno that names the operation and the path.
 */
#include "internal/helper/copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/helper/unique_fd.h"

namespace vemra::helper {
namespace {

errors::Error WriteAll(int fd, const char* data, size_t size,
                       const std::string& path) {
  // write may take fewer bytes than asked. The loop moves past what was written and retries on
  // EINTR until size reaches 0.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

errors::Error CopyFile(const std::string& src, const std::string& dst) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errors::Error::FromErrno("open", src, errno);

  // Opening with O_TRUNC would empty the source before a single byte is
  // read when both names lead to the same file.
  struct stat srcStat {};
  struct stat dstStat {};
  // If fstat or stat fails, for example because dst does not exist yet, the check is skipped and
  // the open below decides.
  if (::fstat(in.get(), &srcStat) == 0 && ::stat(dst.c_str(), &dstStat) == 0 &&
      srcStat.st_dev == dstStat.st_dev && srcStat.st_ino == dstStat.st_ino) {
    return errors::Error::New("refusing to copy " + src + " onto itself (" +
                              dst + ")");
  }

  UniqueFd out(
      ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return errors::Error::FromErrno("open", dst, errno);

  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("read", src, errno);
    }
    // read returns 0 at end of file, the only successful exit. An empty source reaches it at once,
    // leaving dst created and empty.
    if (n == 0) return {};
    if (errors::Error err =
            WriteAll(out.get(), buf, static_cast<size_t>(n), dst)) {
      return err;
    }
  }
}

}  // namespace vemra::helper
