/*
 * Runs the daemon's watch loop on the main thread. The watcher is registered and the watched
 * directories are logged first. runEventLoop then polls three descriptors: cancellation, watcher
 * events and watcher errors. Each pass takes one item from one ready source, chosen in rotation.
 * Events are passed to the matching directory's debouncer, errors are logged, and cancellation
 * runs the shutdown sequence.
 */
#include "internal/daemon/event_loop.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>

#include "internal/helper/paths.h"
#include "internal/logging/logger.h"

namespace vemra::daemon {

// The first failure ends the process, so entries after a failing one are never tried.
std::unique_ptr<watcher::Watcher> mustRegisterWatcher(
    const std::vector<debouncer::dirWatch>& watches) {
  auto& log = logging::logger();
  auto made = watcher::NewWatcher();
  if (!made.ok()) {
    log.Error("Failed to create file watcher", {{"error", made.err()}});
    std::exit(1);
  }
  std::unique_ptr<watcher::Watcher> w = made.take();
  for (const auto& entry : watches) {
    errors::Error err = w->Add(entry.cleanPath);
    if (err) {
      log.Error("Failed to watch directory",
                {{"path", entry.cleanPath}, {"error", err}});
      // The watcher is closed before exit so its resources are released.
      w->Close();
      std::exit(1);
    }
  }
  return w;
}

void logWatchedDirs(const std::vector<debouncer::dirWatch>& watches) {
  std::vector<logging::Attr> attrs;
  attrs.reserve(watches.size());
  // Each entry gets its own attribute under the same key "dir", in list order.
  for (const auto& entry : watches) attrs.emplace_back("dir", entry.cleanPath);
  logging::logger().Log(logging::Level::kInfo, "File watcher started", attrs);
}

namespace {

// Hands one event to the debouncer of the directory that holds it; an event
// in no watched directory (such as a watched directory's own removal,
// reported in its parent) is dropped.
void dispatch(const watcher::Event& ev,
              const std::vector<debouncer::dirWatch>& watches) {
  // The event's directory must equal a cleanPath exactly, and the first entry that matches takes
  // the event.
  const std::string eventDir = helper::DirPart(ev.path);
  for (const auto& entry : watches) {
    if (entry.cleanPath == eventDir) {
      entry.debouncer->Handle(ev);
      return;
    }
  }
}

// stop() runs before the wait so no new work is started while waiting. The wait has no time limit,
// so one hung upload holds up the exit.
void shutdownSequence(const std::function<void()>& stop, TaskGroup& wg) {
  auto& log = logging::logger();
  log.Info("Shutdown signal received. Gracefully shutting down...");
  stop();
  wg.Wait();
  log.Info("All uploads finished. Exiting.");
}

}  // namespace

void runEventLoop(const context::Context& ctx,
                  const std::function<void()>& stop, watcher::Watcher& w,
                  const std::vector<debouncer::dirWatch>& watches,
                  TaskGroup& wg) {
  enum Source { kCancel = 0, kEvents = 1, kErrors = 2, kSources = 3 };
  // Each array index is the Source value of its descriptor, so pick can be switched on directly.
  struct pollfd fds[kSources] = {{ctx.Fd(), POLLIN, 0},
                                 {w.Events().Fd(), POLLIN, 0},
                                 {w.Errors().Fd(), POLLIN, 0}};
  // Rotation example: when events (1) were taken, the next pass checks errors (2), then
  // cancellation (0), then events (1).
  int next = 0;  // the source looked at first in the next pass
  for (;;) {
    // A timeout of -1 waits until some descriptor is ready.
    if (::poll(fds, kSources, -1) < 0) {
      if (errno == EINTR) continue;
      // poll(2) on three valid descriptors fails only on a broken system;
      // spinning here would burn the CPU, so end like a closed source.
      logging::logger().Error(
          "Watcher error", {{"error", errors::Error::FromErrno(
                                          "wait for file events", "", errno)}});
      return;
    }
    int pick = -1;
    for (int k = 0; k < kSources; ++k) {
      int i = (next + k) % kSources;
      if (fds[i].revents != 0) {
        pick = i;
        break;
      }
    }
    // No revents set means nothing to take in this pass; poll again.
    if (pick < 0) continue;
    // Only one item is handled per pass, so a full event queue cannot keep cancellation or errors
    // waiting for more than two passes.
    next = (pick + 1) % kSources;

    switch (pick) {
      case kCancel:
        shutdownSequence(stop, wg);
        return;
      case kEvents: {
        watcher::Event ev;
        // A readable descriptor may still yield no item; that pass ends without doing anything.
        auto got = w.Events().TryTake(&ev);
        // A closed queue ends the loop at once, without the shutdown lines or waiting for tasks.
        if (got == watcher::Queue<watcher::Event>::Take::kClosed) return;
        if (got == watcher::Queue<watcher::Event>::Take::kItem) {
          dispatch(ev, watches);
        }
        break;
      }
      case kErrors: {
        errors::Error err;
        auto got = w.Errors().TryTake(&err);
        if (got == watcher::Queue<errors::Error>::Take::kClosed) return;
        if (got == watcher::Queue<errors::Error>::Take::kItem) {
          logging::logger().Error("Watcher error", {{"error", err}});
        }
        break;
      }
    }
  }
}

}  // namespace vemra::daemon
