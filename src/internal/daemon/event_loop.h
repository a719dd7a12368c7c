#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "internal/context/context.h"
#include "internal/daemon/task_group.h"
#include "internal/debouncer/dir_watch.h"
#include "internal/watcher/watcher.h"

// The watch loop: registration of the watched directories, the start-up
// line, and the loop that hands file events to the debouncers and runs the
// shutdown sequence. Everything here runs on the daemon's main thread.
namespace vemra::daemon {

/// Makes the watcher and adds every entry's cleanPath, in list order.
/// Returns only on success. On failure logs "Failed to create file watcher"
/// or "Failed to watch directory" (closing the watcher first) and ends the
/// process with exit status 1.
std::unique_ptr<watcher::Watcher> mustRegisterWatcher(
    const std::vector<debouncer::dirWatch>& watches);

/// Logs INFO "File watcher started" with one "dir" attribute per entry.
void logWatchedDirs(const std::vector<debouncer::dirWatch>& watches);

/// Waits on `ctx`, the watcher's events and its errors together, taking one
/// ready source per pass in turn so that none starves the others. Events go
/// to the debouncer of the entry whose cleanPath equals the event's
/// directory; errors are logged as "Watcher error". On cancellation it logs
/// the shutdown line, calls `stop`, waits for `wg` to be empty (no limit)
/// and logs "All uploads finished. Exiting." before returning. Returns at
/// once, without those lines, when a watcher source is closed.
void runEventLoop(const context::Context& ctx,
                  const std::function<void()>& stop, watcher::Watcher& w,
                  const std::vector<debouncer::dirWatch>& watches,
                  TaskGroup& wg);

}  // namespace vemra::daemon
