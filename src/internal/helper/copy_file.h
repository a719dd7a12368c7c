#pragma once

#include <string>

#include "internal/errors/error.h"

namespace vemra::helper {

/// Copies the bytes of the file at `src` to `dst`. `dst` is opened
/// write-only, created with mode 0644 (less the umask) when missing and
/// truncated when present; an existing `dst` keeps its mode. There is no
/// temporary file: after a failed copy `dst` may hold a partial content.
///
/// Refuses, before anything is opened for writing, a `dst` that is the very
/// file `src` (same device and inode, e.g. reached through a symbolic link),
/// since truncating it would destroy the only copy.
///
/// Returns success, or the first error: "open <path>: <reason>",
/// "read <src>: <reason>", "write <dst>: <reason>" or the refusal.
errors::Error CopyFile(const std::string& src, const std::string& dst);

}  // namespace vemra::helper
