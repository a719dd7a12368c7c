#include "internal/update/update.h"

namespace vemra::update {

// Arrives with the self-update.
void RunUpdate(const std::string&) {}

}  // namespace vemra::update
