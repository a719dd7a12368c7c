#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vemra::debouncer {

class TimerQueue;

/// A one-shot timer that can be armed again at any time: while pending (it
/// then fires only at the new time), while its callback runs or after it
/// has fired (it then fires once more). Made by TimerQueue::NewTimer.
///
/// Lifetime: the queue holds a reference while the timer is pending, so a
/// timer fires even when its maker has dropped it.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  /// Schedules the callback to run `delay` from now. Thread-safe; may be
  /// called from inside the callback. Never blocks on a running callback.
  void Reset(std::chrono::steady_clock::duration delay);
  /// As Reset, with an absolute deadline.
  void ResetAt(std::chrono::steady_clock::time_point deadline);

 private:
  friend class TimerQueue;
  using Key = std::pair<std::chrono::steady_clock::time_point, uint64_t>;
  Timer(TimerQueue& queue, std::function<void()> fn)
      : queue_(queue), fn_(std::move(fn)) {}

  TimerQueue& queue_;
  const std::function<void()> fn_;
  // Guarded by queue_.mu_: whether the timer is in the queue, and its key.
  bool pending_ = false;
  Key key_{};
};

/// Runs timer callbacks on one thread of its own, in deadline order. The
/// thread sleeps in a condition-variable wait until the earliest deadline
/// (or until an earlier timer is armed); nothing polls. Thousands of
/// pending timers cost one map entry each.
///
/// Callbacks run one at a time on the queue's thread, never on the thread
/// that armed them, and without any lock of the queue held, so they may arm
/// timers themselves. A callback that blocks delays the timers due after it.
class TimerQueue {
 public:
  /// Starts the timer thread; a machine that cannot start one thread
  /// cannot run the daemon, so that failure aborts.
  TimerQueue();
  /// Stops the thread after the callback that is running, if any; timers
  /// still pending never fire.
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  /// A new timer, not armed. `fn` runs on the queue's thread.
  std::shared_ptr<Timer> NewTimer(std::function<void()> fn);

  /// Number of timers waiting to fire (for tests and diagnostics).
  size_t Pending() const;

  /// The process-wide queue, made (and its thread started) on first use.
  /// The daemon first uses it after it has blocked its shutdown signals, so
  /// the thread inherits that mask.
  static TimerQueue& Default();

 private:
  friend class Timer;
  void Arm(const std::shared_ptr<Timer>& t,
           std::chrono::steady_clock::time_point deadline);
  void Run();

  // mu_ guards pending_, nextSeq_, stopping_ and every Timer's pending_ and
  // key_. It is never held while a callback runs.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<Timer::Key, std::shared_ptr<Timer>> pending_;
  uint64_t nextSeq_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vemra::debouncer
