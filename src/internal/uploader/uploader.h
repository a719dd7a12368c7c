#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "internal/context/context.h"
#include "internal/errors/error.h"

namespace vemra::uploader {

/// A sender builds the request body afresh from the file and sends one PUT.
/// Success: a 2xx answer. ErrEmptyFile (or an error wrapping it): nothing to
/// send. Any other error: a failed attempt.
using Sender = std::function<errors::Error(
    const context::Context& ctx, const std::string& filePath,
    const std::string& targetUrl, const std::string& apiKey)>;

/// The upload engine: one per daemon, immutable after construction and
/// shared by all upload tasks (every method is safe to call from many
/// threads at once).
class Uploader {
 public:
  virtual ~Uploader() = default;

  /// Uploads a JSON incident record (translated) with retries; logs the
  /// outcome and quarantines the file after the final failure. Returns once
  /// the outcome is logged.
  virtual void UploadJSON(const context::Context& ctx,
                          const std::string& filePath,
                          const std::string& targetUrl,
                          const std::string& apiKey) const = 0;

  /// Uploads a PDF as a multipart form with retries; as UploadJSON.
  virtual void UploadPDF(const context::Context& ctx,
                         const std::string& filePath,
                         const std::string& targetUrl,
                         const std::string& apiKey) const = 0;
};

/// Makes the Uploader with its HTTP client (overall time-out per exchange
/// from settings::HTTPTimeout(), 30 s in the product; first retry pause
/// from settings::UploadInitialDelay(); both read here, once). Initialises
/// libcurl on first use. `quarantineDir` is taken as loaded; empty disables
/// the quarantine. Cannot fail.
std::unique_ptr<Uploader> NewUploader(std::string quarantineDir);

}  // namespace vemra::uploader
