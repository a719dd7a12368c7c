#pragma once

#include <string>
#include <string_view>

#include "internal/errors/error.h"

// Checks a downloaded release before it may replace the installed program.
//
// The checksum guards against a truncated or damaged transfer and against
// a release whose files do not belong together; it is fetched from the same
// registry as the program, so authenticity rests on that registry's HTTPS.
namespace vemra::update {

/// The SHA-256 digest of the file at `path` as 64 lower-case hex digits.
/// On failure returns an error naming the operation and the path.
errors::Result<std::string> FileSHA256(const std::string& path);

/// The digest of a checksum file as sha256sum writes it ("<64 hex>  <name>"
/// or "<64 hex> *<name>"): the first field, lower-cased. Leading white space
/// is skipped and the name is not looked at. Fails when the first field is
/// not 64 hex digits.
errors::Result<std::string> ParseChecksum(std::string_view text);

/// Succeeds when the file at `path` is an ELF executable (or position
/// independent executable) for the architecture this program was built for:
/// ELF magic, word size, byte order, type and machine all match. Otherwise
/// the error says which of them does not.
errors::Error CheckExecutable(const std::string& path);

}  // namespace vemra::update
