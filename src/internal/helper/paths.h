#pragma once

#include <string>
#include <string_view>

// Lexical path handling: on the text alone, no file-system access, no link
// resolution; relative paths stay relative.
namespace vemra::helper {

/// Runs of "/" become one, "." elements go, ".." removes the element before
/// it (unless that is ".." too; right after the root it is dropped), no
/// trailing "/" except for "/" itself, and an empty result is ".".
std::string CleanPath(std::string_view path);

/// Everything before the last "/", cleaned; "." when there is no "/".
std::string DirPart(std::string_view path);

/// The last element after trailing "/" are removed; "/" for a path of only
/// slashes, "." for an empty path.
std::string BaseName(std::string_view path);

/// CleanPath(dir + "/" + name).
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace vemra::helper
