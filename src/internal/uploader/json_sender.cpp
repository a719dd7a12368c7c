/*
 * Builds the JSON request body from the file through the mapper and hands it to sendRequest with
 * the JSON content type and the caller's key.
 */
#include "internal/mapper/mapper.h"
#include "internal/uploader/http_uploader.h"

namespace vemra::uploader {

errors::Error HTTPUploader::sendJSONBody(const context::Context& ctx,
                                         const std::string& filePath,
                                         const std::string& targetUrl,
                                         const std::string& apiKey) const {
  // Unchanged, so that the engine still recognises ErrEmptyFile.
  errors::Result<std::string> body = mapper::buildJSONBody(filePath);
  // A mapper failure returns before any request is made.
  if (!body.ok()) return body.err();
  return sendRequest(ctx, targetUrl, body.value(), "application/json", apiKey);
}

}  // namespace vemra::uploader
