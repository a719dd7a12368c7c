/*
 * Builds the "validate" command row. When validate::RunValidate returns a nonzero status, the
 * action flushes stdout and ends the process with that same status, because Execute itself returns
 * 0 once parsing succeeds.
 */
#include <cstdio>
#include <cstdlib>

#include "cmd/commands.h"
#include "internal/validate/run_validate.h"

namespace vemra::cmd {

cli::Command NewValidateCommand() {
  cli::Command c;
  c.name = "validate";
  c.shortDesc = "Validate configuration and directory accessibility";
  c.action = [](const cli::Command&, const std::vector<std::string>&) {
    if (int status = validate::RunValidate(); status != 0) {
      std::fflush(stdout);
      std::exit(status);
    }
  };
  return c;
}

}  // namespace vemra::cmd
