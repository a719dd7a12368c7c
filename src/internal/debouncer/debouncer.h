#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal/debouncer/timer_queue.h"
#include "internal/watcher/watcher.h"

namespace vemra::debouncer {

/// Receives a file path once the file has been quiet for the delay. Runs on
/// the timer thread; must return quickly (start work elsewhere).
using Handler = std::function<void(const std::string& path)>;

/// Turns a burst of create and write events on one path into one handler
/// call, `delay` after the last event of the burst.
///
/// Threads: Handle() runs only on the watch loop's thread; timer callbacks
/// run on the timer thread, concurrently with Handle().
/// Invariant: mu_ is held across the whole of Handle() (its log line and
/// the arming included) and across the removal of an entry after a
/// callback, and never while the handler runs.
///
/// Lifetime: made once and kept by its dirWatch for as long as the daemon
/// watches. Timers refer to it weakly: a timer that fires after the owner
/// has let go (the daemon is ending) does nothing, and no reference cycle
/// keeps a debouncer alive through a timer that never fires.
class Debouncer : public std::enable_shared_from_this<Debouncer> {
 public:
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  /// Counts create and write events (others are ignored without taking the
  /// lock): the first on a path arms a new timer, later ones re-arm the
  /// path's timer, also one that has already fired.
  void Handle(const watcher::Event& event);

  /// Number of paths with an entry in the table (for tests).
  size_t Entries();

 private:
  friend std::shared_ptr<Debouncer> NewDebouncer(
      std::chrono::milliseconds delay, Handler handler, TimerQueue& queue);
  Debouncer(std::chrono::milliseconds delay, Handler handler, TimerQueue& queue)
      : delay_(delay), handler_(std::move(handler)), queue_(queue) {}

  // The callback of the timer armed for `path`.
  void fire(const std::string& path);

  const std::chrono::milliseconds delay_;
  const Handler handler_;
  TimerQueue& queue_;

  // mu_ guards timers_ and nothing else.
  std::mutex mu_;
  // Event path (as delivered, not cleaned) -> the timer armed for it. An
  // entry lives from the first counted event until the callback for that
  // path has called the handler.
  std::unordered_map<std::string, std::shared_ptr<Timer>> timers_;
};

/// A debouncer with an empty table whose timers run on `queue` (by default
/// the process-wide timer queue).
std::shared_ptr<Debouncer> NewDebouncer(
    std::chrono::milliseconds delay, Handler handler,
    TimerQueue& queue = TimerQueue::Default());

}  // namespace vemra::debouncer
