#pragma once

#include <string>

#include "internal/errors/error.h"
#include "internal/validate/config.h"

// The `config` command: the interactive editor of the configuration file.
namespace vemra::config {

/// Loads the stored values, asks for the five fields on standard input,
/// normalises and validates the answers, writes the file, makes sure the
/// directories exist and reports the outcome in one line on standard
/// output. Returns normally on every path; the process's exit status stays
/// 0. Never prints the API key.
void RunConfig();

/// Asks the five prompts in order, each offering the field of `current`
/// as its default, and returns the edited copy.
validate::Config promptConfigFields(const validate::Config& current);

/// The file's written form: "{", one line per key in field order
/// ("  \"key\": \"value\"", a comma after all but the last), and "}" with
/// no line break after it.
std::string EncodeConfig(const validate::Config& cfg);

/// Writes EncodeConfig(cfg) to the configuration file in place: created
/// with mode 0600, an existing file truncated and keeping its mode and
/// owner. Returns the error of opening, writing or closing.
errors::Error persistConfig(const validate::Config& cfg);

/// EnsureDir for PdfDir (when not empty), JsonDir and QuarantineDir (when
/// not empty); errors are ignored.
void createConfigDirs(const validate::Config& cfg);

}  // namespace vemra::config
