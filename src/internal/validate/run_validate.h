#pragma once

// The `validate` command: loads and validates the configuration and reports
// the outcome in one line on standard output.
namespace vemra::validate {

/// Prints "Failed to load configuration: <error>", "Configuration is
/// invalid: <error>" or "Configuration is valid." and returns the exit
/// status the process must end with: 1 for either failure, 0 otherwise.
/// Never prints the record or the API key.
int RunValidate();

}  // namespace vemra::validate
