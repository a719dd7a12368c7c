#pragma once

#include <string>

namespace vemra::update {

/// The action of `update`: downloads the release `version` ("" or "latest"
/// for the newest), verifies it, puts it in place of the installed program
/// and restarts the service. Prints its own messages; never fails the
/// process.
void RunUpdate(const std::string& version);

}  // namespace vemra::update
