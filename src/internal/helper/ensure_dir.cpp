#include "internal/helper/ensure_dir.h"

#include <sys/stat.h>

#include <cerrno>

namespace vemra::helper {

errors::Error EnsureDir(const std::string& path) {
  if (path.empty()) {
    return errors::Error::FromErrno("mkdir", path, ENOENT);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return errors::Error::FromErrno("mkdir", path, ENOTDIR);
  }
  // Create the parent first, then this element. A parent that appears
  // between our stat and mkdir (another creator) is fine: EEXIST is
  // checked against what is there now.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    size_t parentEnd = slash;
    while (parentEnd > 1 && path[parentEnd - 1] == '/') --parentEnd;
    if (errors::Error err = EnsureDir(path.substr(0, parentEnd))) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return {};
    }
    return errors::Error::FromErrno("mkdir", path, err);
  }
  return {};
}

}  // namespace vemra::helper
