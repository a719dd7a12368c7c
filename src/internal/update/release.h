#pragma once

#include <string>
#include <string_view>

// Where a release lives in the package registry.
namespace vemra::update {

/// Percent-encodes `segment` so that it stays exactly one path segment of
/// an address: every byte outside A-Z a-z 0-9 "-" "." "_" "~" becomes %XX
/// (upper-case hex), and a segment made only of dots has them encoded as
/// %2E, since "." and ".." would otherwise move the request up the path.
std::string EscapePathSegment(std::string_view segment);

/// The download address of one release build: "<base>/<version>/
/// vemra-connect-<arch>", with `version` escaped as one segment. `base` is
/// taken as given (no trailing "/").
std::string DownloadURL(std::string_view base, std::string_view version,
                        std::string_view arch);

}  // namespace vemra::update
