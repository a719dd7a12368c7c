/*
 * Copies a file whose upload failed into the quarantine directory under its base name, creating
 * the directory first. Each outcome ends in one log line and nothing is returned. The source file
 * stays where it is.
 */
#include "internal/helper/copy_file.h"
#include "internal/helper/ensure_dir.h"
#include "internal/helper/paths.h"
#include "internal/logging/logger.h"
#include "internal/uploader/http_uploader.h"

namespace vemra::uploader {

void HTTPUploader::copyToQuarantine(const std::string& filePath) const {
  const logging::Logger& log = logging::logger();
  if (quarantineDir_.empty()) {
    log.Info("Quarantine disabled, keeping failed file in original directory",
             {{"file", filePath}, {"status", "failed_not_quarantined"}});
    return;
  }
  if (errors::Error err = helper::EnsureDir(quarantineDir_)) {
    log.Error("Failed to create quarantine directory",
              {{"dir", quarantineDir_}, {"error", err}});
    return;
  }
  // Only the base name is kept, so same-named files from different directories share one
  // destination, and the later copy replaces the earlier one.
  const std::string dest =
      helper::JoinPath(quarantineDir_, helper::BaseName(filePath));
  if (errors::Error err = helper::CopyFile(filePath, dest)) {
    log.Error("Failed to copy file to quarantine",
              {{"file", filePath}, {"dest", dest}, {"error", err}});
    return;
  }
  log.Info("Copied failed file to quarantine",
           {{"file", filePath},
            {"dest", dest},
            {"status", "failed_quarantined_copy"}});
}

}  // namespace vemra::uploader
