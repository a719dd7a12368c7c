/*
 * Implements the HTTP uploader. UploadJSON and UploadPDF each hand a sender to uploadWithRetry,
 * which calls it once per attempt and ends in a log line or in the quarantine copy. Each sender
 * builds its body from the file at that attempt and passes it to sendRequest, which makes one PUT
 * through the shared CurlClient and maps the answer to an error. No member changes after
 * construction, and results reach callers only through the log.
 */
#include "internal/uploader/http_uploader.h"

#include <thread>

#include "internal/logging/logger.h"
#include "internal/settings/settings.h"
#include "internal/uploader/multipart.h"

namespace vemra::uploader {

// Only initialDelay and the client's timeout come from settings; the other client options keep
// their defaults, which callers may still change before constructing.
UploaderOptions UploaderOptions::FromSettings() {
  UploaderOptions opts;
  opts.initialDelay = settings::UploadInitialDelay();
  opts.client.timeout = settings::HTTPTimeout();
  return opts;
}

// An empty quarantineDir is what the tests use to run without a quarantine.
HTTPUploader::HTTPUploader(std::string quarantineDir, UploaderOptions opts)
    : client_(std::move(opts.client)),
      quarantineDir_(std::move(quarantineDir)),
      initialDelay_(opts.initialDelay) {}

std::unique_ptr<Uploader> NewUploader(std::string quarantineDir) {
  return std::make_unique<HTTPUploader>(std::move(quarantineDir),
                                        UploaderOptions::FromSettings());
}

void HTTPUploader::UploadJSON(const context::Context& ctx,
                              const std::string& filePath,
                              const std::string& targetUrl,
                              const std::string& apiKey) const {
  // The lambda captures this and runs only inside this synchronous call, so it never outlives the
  // uploader.
  uploadWithRetry(ctx, filePath, targetUrl, apiKey,
                  [this](const context::Context& c, const std::string& f,
                         const std::string& u, const std::string& k) {
                    return sendJSONBody(c, f, u, k);
                  });
}

void HTTPUploader::UploadPDF(const context::Context& ctx,
                             const std::string& filePath,
                             const std::string& targetUrl,
                             const std::string& apiKey) const {
  uploadWithRetry(ctx, filePath, targetUrl, apiKey,
                  [this](const context::Context& c, const std::string& f,
                         const std::string& u, const std::string& k) {
                    return sendMultipart(c, f, u, k);
                  });
}

// With an initialDelay of 1000 ms the pauses are 1, 2, 4, 8 and 16 s. The last one follows the
// fifth failure, so a file that never goes through is quarantined only after about 31 s.
void HTTPUploader::uploadWithRetry(const context::Context& ctx,
                                   const std::string& filePath,
                                   const std::string& targetUrl,
                                   const std::string& apiKey,
                                   const Sender& send) const {
  const logging::Logger& log = logging::logger();
  errors::Error last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Tested before every attempt, the first included, so a context already cancelled sends
    // nothing. A cancellation that lands in a pause is seen here after it and ends the upload
    // without a quarantine copy.
    if (ctx.Cancelled()) {
      log.Info(
          "Upload cancelled",
          {{"file", filePath}, {"reason", ctx.Err()}, {"status", "cancelled"}});
      return;
    }
    // last keeps only the newest error, which is the one the final Error line reports.
    last = send(ctx, filePath, targetUrl, apiKey);
    if (!last) {
      log.Info("Upload finished", {{"file", filePath}, {"status", "uploaded"}});
      return;
    }
    // An empty file is neither retried nor quarantined, and logs only at Debug.
    if (last.Is(errors::ErrEmptyFile())) {
      log.Debug("Skipping empty file", {{"file", filePath}});
      return;
    }
    // The logged attempt is one-based; the pause multiplies initialDelay by 2 to the zero-based
    // index, so by 1 after the first failure and by 16 after the fifth.
    log.Warn("Upload attempt failed",
             {{"file", filePath}, {"attempt", attempt + 1}, {"error", last}});
    // A plain sleep on purpose: a task that is shutting down still waits
    // out its pause, and notices the cancellation at the next attempt.
    std::this_thread::sleep_for(initialDelay_ * (int64_t{1} << attempt));
  }
  // Reached only when all kAttempts sends failed and none was cancelled first or reported an empty
  // file.
  log.Error("Failed to upload file after multiple retries",
            {{"file", filePath}, {"error", last}, {"status", "failed"}});
  copyToQuarantine(filePath);
}

errors::Error HTTPUploader::sendRequest(const context::Context& ctx,
                                        const std::string& targetUrl,
                                        std::string_view body,
                                        const std::string& contentType,
                                        const std::string& apiKey) const {
  // The key is pasted verbatim after "Bearer ", blanks included; rejecting header values with line
  // breaks is left to the client.
  errors::Result<Response> r = client_.Put(
      ctx, targetUrl, body,
      {{"Content-Type", contentType}, {"Authorization", "Bearer " + apiKey}});
  // No response at all, for example a refused connection, a time-out or a cancellation, comes back
  // as the client's own error and never as an HTTPError.
  if (!r.ok()) return r.err();
  Response& resp = r.value();
  // Only 2xx counts as delivered, so 300 and 304 are failures, and only a success writes a log
  // line here.
  if (resp.status >= 200 && resp.status <= 299) {
    logging::logger().Info("File sent successfully",
                           {{"url", targetUrl}, {"http_status", resp.status}});
    return {};
  }
  // The failure body goes into the error as the client returned it; the tests show it capped at
  // kMaxResponseBody.
  return errors::Error::NewHTTPError(resp.status, std::move(resp.body));
}

errors::Error HTTPUploader::sendMultipart(const context::Context& ctx,
                                          const std::string& filePath,
                                          const std::string& targetUrl,
                                          const std::string& apiKey) const {
  // Rebuilt on every attempt, so each retry sends the file as it is at that moment; a read or
  // build failure is returned as that attempt's error.
  errors::Result<MultipartBody> form = buildMultipartBody(filePath);
  if (!form.ok()) return form.err();
  return sendRequest(ctx, targetUrl, form.value().body,
                     form.value().contentType, apiKey);
}

}  // namespace vemra::uploader
