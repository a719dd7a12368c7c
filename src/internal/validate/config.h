#pragma once

#include <string>

#include "internal/errors/error.h"

namespace vemra::validate {

/// The configuration record. Values are kept exactly as stored; once
/// loaded, ApiUrl is a base address (scheme "://" host[:port]).
struct Config {
  std::string ApiKey;         // api_key
  std::string ApiUrl;         // api_url
  std::string PdfDir;         // pdf_dir
  std::string JsonDir;        // json_dir
  std::string QuarantineDir;  // quarantine_dir
};

/// Reads the configuration file and normalises its address. Always returns
/// a record, also together with an error: the empty record when the file
/// cannot be read or is not well-formed JSON, the members read so far when
/// a member has the wrong type, the record with the stored address when the
/// address does not normalise.
errors::Result<Config> LoadConfig();

/// Replaces ApiUrl by its base address; on failure returns
/// "api_url is invalid: <reason>" and leaves the record unchanged.
errors::Error NormalizeConfig(Config& cfg);

/// Checks every rule, creating and probing the configured directories;
/// returns "invalid configuration: p1; p2; ..." or success.
errors::Error ValidateConfig(const Config& cfg);

/// Reduces an address to scheme "://" host[:port]; on failure returns the
/// parser's error or "scheme must be http or https" / "host is missing".
errors::Result<std::string> normalizeBaseURL(std::string_view raw);

/// Creates `path` if needed and proves it writable with a probe file.
errors::Error validateWritableDir(const std::string& path);

}  // namespace vemra::validate
