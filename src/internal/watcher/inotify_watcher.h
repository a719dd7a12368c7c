#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "internal/errors/error.h"
#include "internal/helper/unique_fd.h"
#include "internal/watcher/queue.h"
#include "internal/watcher/watcher.h"

namespace vemra::watcher {

using helper::UniqueFd;

/// The Linux watcher: one inotify instance, one reading thread that turns
/// kernel records into Events and hands them over through bounded queues.
///
/// Threads: Add() and Close() from the owner's thread; the reading thread
/// only reads the inotify descriptor, looks up watch paths and pushes into
/// the queues. Invariant: after Close() has returned, the reading thread is
/// gone and no watch remains.
class InotifyWatcher final : public Watcher {
 public:
  /// The kernel events every directory is registered for.
  static const uint32_t kMask;
  /// Items each queue holds before the reading thread waits.
  static constexpr size_t kQueueCapacity = 256;

  ~InotifyWatcher() override;
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  errors::Error Add(const std::string& dir) override;
  Queue<Event>& Events() override { return *events_; }
  Queue<errors::Error>& Errors() override { return *errors_; }
  void Close() override;

  /// The operations of one kernel event mask; 0 for a record that maps to
  /// none (such as the end of a watch), which is not delivered.
  static uint32_t OpsFromMask(uint32_t mask);

  /// The error reported for an overflow of the kernel's event queue.
  static errors::Error OverflowError();

 private:
  friend errors::Result<std::unique_ptr<InotifyWatcher>> NewInotifyWatcher();
  InotifyWatcher(UniqueFd inotify, UniqueFd wake,
                 std::unique_ptr<Queue<Event>> events,
                 std::unique_ptr<Queue<errors::Error>> errs);

  void ReadLoop();
  // Delivers the records of one read; false once the queues are closed.
  bool Deliver(const char* buf, size_t len);
  // Waits until Close() wakes the reading thread or `ms` have passed;
  // true when woken for closing.
  bool WaitForClose(int ms) const;

  UniqueFd fd_;    // the inotify instance; closed last by Close()
  UniqueFd wake_;  // eventfd that tells the reading thread to end
  const std::unique_ptr<Queue<Event>> events_;
  const std::unique_ptr<Queue<errors::Error>> errors_;

  // mu_ guards paths_ and closed_. Add() holds it across the kernel call and
  // the table update, so the reading thread never sees a watch descriptor
  // that is not in the table yet.
  std::mutex mu_;
  std::unordered_map<int, std::string> paths_;  // watch descriptor -> path
  bool closed_ = false;

  std::thread reader_;
};

/// Makes an inotify watcher and starts its reading thread. On failure
/// returns an error naming the reason (for instance the per-user limit on
/// inotify instances).
errors::Result<std::unique_ptr<InotifyWatcher>> NewInotifyWatcher();

}  // namespace vemra::watcher
