#pragma once

#include <string>

#include "internal/errors/error.h"

// The systemd unit that runs the daemon, and writing it to disk.
namespace vemra::install {

/// The name under which systemd knows the service.
inline constexpr char kServiceName[] = "vemra-connect.service";

/// The unit file text, byte for byte, with `programPath` + " daemon" as the
/// command systemd starts.
std::string UnitText(const std::string& programPath);

/// Writes `text` to `path` as a whole. A new file gets mode 0644 whatever
/// the umask; an existing file is truncated and rewritten and keeps its
/// mode and owner. On failure returns an error naming the operation, the
/// path and the system's reason ("open <path>: permission denied"); the
/// file may then be left truncated.
errors::Error WriteUnitFile(const std::string& path, const std::string& text);

}  // namespace vemra::install
