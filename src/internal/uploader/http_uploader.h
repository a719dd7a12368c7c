#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/context/context.h"
#include "internal/errors/error.h"
#include "internal/uploader/curl_client.h"
#include "internal/uploader/uploader.h"

// The Uploader behind NewUploader. Declared here, apart from the interface,
// so that the tests of this package can drive its parts one by one.
namespace vemra::uploader {

struct UploaderOptions {
  /// The first retry pause; the later ones double it.
  std::chrono::milliseconds initialDelay{1000};
  ClientOptions client;

  /// The program's values, read from settings at the time of the call.
  static UploaderOptions FromSettings();
};

/// Immutable after construction; every method may run on many threads at
/// once. The upload operations report only through the log.
class HTTPUploader final : public Uploader {
 public:
  static constexpr int kAttempts = 5;

  HTTPUploader(std::string quarantineDir, UploaderOptions opts);

  void UploadJSON(const context::Context& ctx, const std::string& filePath,
                  const std::string& targetUrl,
                  const std::string& apiKey) const override;
  void UploadPDF(const context::Context& ctx, const std::string& filePath,
                 const std::string& targetUrl,
                 const std::string& apiKey) const override;

  // The parts below are this package's own; they are public for its tests.

  /// Up to five attempts of `send`, each preceded by a test of `ctx` and
  /// each failure followed by a pause of 2^index * initialDelay that
  /// cancellation does not shorten. Ends with "Upload finished", "Skipping
  /// empty file", "Upload cancelled", or, after the fifth failure and its
  /// pause, "Failed to upload file after multiple retries" and the
  /// quarantine.
  void uploadWithRetry(const context::Context& ctx, const std::string& filePath,
                       const std::string& targetUrl, const std::string& apiKey,
                       const Sender& send) const;

  /// One PUT of `body` with the given Content-Type and "Authorization:
  /// Bearer <apiKey>". Success for 200..299 (and the "File sent
  /// successfully" line); an HTTPError for any other status; the client's
  /// error when no response arrived.
  errors::Error sendRequest(const context::Context& ctx,
                            const std::string& targetUrl, std::string_view body,
                            const std::string& contentType,
                            const std::string& apiKey) const;

  /// The JSON sender: the translated record as "application/json". The
  /// error of the translation is returned unchanged (ErrEmptyFile stays
  /// recognisable).
  errors::Error sendJSONBody(const context::Context& ctx,
                             const std::string& filePath,
                             const std::string& targetUrl,
                             const std::string& apiKey) const;

  /// The PDF sender: the multipart form of buildMultipartBody.
  errors::Error sendMultipart(const context::Context& ctx,
                              const std::string& filePath,
                              const std::string& targetUrl,
                              const std::string& apiKey) const;

  /// Copies a file that failed for good into the quarantine directory (or
  /// logs that the quarantine is disabled). Never moves or deletes the file
  /// and never copies it onto itself; reports only through the log.
  void copyToQuarantine(const std::string& filePath) const;

 private:
  const CurlClient client_;
  const std::string quarantineDir_;
  const std::chrono::milliseconds initialDelay_;
};

}  // namespace vemra::uploader
