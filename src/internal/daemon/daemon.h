#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/context/context.h"
#include "internal/daemon/task_group.h"
#include "internal/debouncer/dir_watch.h"
#include "internal/uploader/uploader.h"
#include "internal/validate/config.h"

// The daemon's assembly: configuration check, shutdown signals, routes from
// watched directories to upload operations, the watch loop and the orderly
// end.
namespace vemra::daemon {

/// The action of `daemon`: runs in the foreground until SIGINT or SIGTERM,
/// then returns after every upload task has ended. Ends the process with
/// exit status 1 (after one ERROR line) when it cannot start. Call on the
/// main thread, before any other thread has been started.
void RunDaemon();

/// Loads and validates the configuration; returns only a valid record.
/// Otherwise logs "Failed to load config. ..." or "Invalid config. ..." and
/// ends the process with exit status 1.
validate::Config loadValidatedConfig();

/// The upload operation of a route, bound to the Uploader when it runs.
using UploadOperation = void (uploader::Uploader::*)(const context::Context&,
                                                     const std::string&,
                                                     const std::string&,
                                                     const std::string&) const;

/// What every route handler holds: its own copy of the configuration read at
/// start, and shares of the context, the uploader and the task group. Upload
/// threads keep their route alive, so nothing they use goes away under them.
struct route {
  validate::Config cfg;
  std::string endpoint;  // appended to cfg.ApiUrl as it is
  UploadOperation upload = nullptr;
  std::shared_ptr<const context::Context> ctx;
  std::shared_ptr<const uploader::Uploader> uploader;
  std::shared_ptr<TaskGroup> wg;
};

/// The route handler: counts one upload task for `path` in the route's task
/// group and starts it on a detached thread of its own (small stack), then
/// returns without waiting. When no thread can be started it logs ERROR
/// "Failed to start upload" with the file and the reason and uncounts the
/// task. When the group is closed (the daemon is ending) it starts nothing.
void startUpload(const std::shared_ptr<const route>& r,
                 const std::string& path);

/// The watched directory list: the JSON route first ("/api/incident/generic",
/// UploadJSON), then the PDF route ("/api/inicdent/pdf", UploadPDF) when
/// cfg.PdfDir is not the empty text.
std::vector<debouncer::dirWatch> buildDirWatches(
    const std::shared_ptr<const context::Context>& ctx,
    const validate::Config& cfg,
    const std::shared_ptr<const uploader::Uploader>& uploader,
    const std::shared_ptr<TaskGroup>& wg);

/// Stack size of an upload thread: an upload needs a few frames of libcurl
/// and OpenSSL, not the 8 MiB default, and any number may run at once.
inline constexpr size_t kUploadStackSize = 256 * 1024;

}  // namespace vemra::daemon
