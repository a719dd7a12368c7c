#include "internal/uploader/http_uploader.h"

namespace vemra::uploader {

// Placeholder until the record translation lands; replaced by the mapper.
errors::Error HTTPUploader::sendJSONBody(const context::Context&,
                                         const std::string&,
                                         const std::string&,
                                         const std::string&) const {
  return errors::Error::New("JSON translation not built yet");
}

}  // namespace vemra::uploader
