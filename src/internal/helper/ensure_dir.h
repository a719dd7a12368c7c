#pragma once

#include <string>

#include "internal/errors/error.h"

namespace vemra::helper {

/// Creates `path` and every missing parent with mode 0755 (less the umask).
/// Succeeds without change when `path` is a directory or a link to one;
/// fails when `path` is empty or it or a parent exists as something else,
/// or a directory cannot be created. Existing directories keep their mode.
/// Safe against a concurrent creator of the same directories.
errors::Error EnsureDir(const std::string& path);

}  // namespace vemra::helper
