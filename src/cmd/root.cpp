#include <cstdio>

#include "cmd/commands.h"

namespace vemra::cmd {

// Placeholder until the command facility lands.
int Execute(int, char**) {
  std::fputs("vemra-connect\n", stdout);
  return 0;
}

}  // namespace vemra::cmd
