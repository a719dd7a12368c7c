#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "internal/errors/error.h"
#include "internal/helper/unique_fd.h"

namespace vemra::watcher {

using helper::UniqueFd;

/// A bounded hand-over queue from one producer thread to one consumer that
/// waits with poll(2): Fd() is readable exactly while an item is waiting or
/// the queue is closed, so a consumer can wait on several queues and other
/// descriptors at once without waking up for nothing.
///
/// The bound keeps the watcher's memory small while the consumer is busy:
/// a full queue makes the producer wait, and further kernel events then
/// stay in the kernel's own queue (which reports its overflow).
///
/// Thread-safe: Push from any thread, TryTake and Fd from any thread, Close
/// from any thread.
template <typename T>
class Queue {
 public:
  enum class Take { kItem, kEmpty, kClosed };

  /// Makes an empty open queue; fails only when no eventfd can be made.
  static errors::Result<std::unique_ptr<Queue>> New(size_t capacity) {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return errors::Error::FromErrno("eventfd", "", errno);
    return std::unique_ptr<Queue>(new Queue(UniqueFd(fd), capacity));
  }

  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  /// Readable while an item waits or the queue is closed. Owned by the
  /// queue; valid for its lifetime.
  int Fd() const { return fd_.get(); }

  /// Appends `item`, waiting while the queue is full. Returns false (and
  /// drops the item) once the queue is closed, also when Close() ends the
  /// wait.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    if (items_.empty()) Signal();
    items_.push_back(std::move(item));
    return true;
  }

  /// Takes the oldest item into *out without waiting. kClosed only once the
  /// queue is closed; items still queued at Close() are dropped.
  Take TryTake(T* out) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return Take::kClosed;
    if (items_.empty()) return Take::kEmpty;
    *out = std::move(items_.front());
    items_.pop_front();
    if (items_.empty()) Drain();
    notFull_.notify_one();
    return Take::kItem;
  }

  /// Closes the queue for good: wakes a waiting Push and makes Fd()
  /// readable for ever. Calling it again does nothing.
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    if (items_.empty()) Signal();
    items_.clear();
    closed_ = true;
    notFull_.notify_all();
  }

 private:
  Queue(UniqueFd fd, size_t capacity)
      : fd_(std::move(fd)), capacity_(capacity == 0 ? 1 : capacity) {}

  // Invariant (under mu_): the eventfd counter is non-zero exactly when
  // items_ is not empty or closed_ is set.
  void Signal() {
    uint64_t one = 1;
    // Only fails when the counter is at its maximum, which reads as ready.
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
  }
  void Drain() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &value, sizeof value);
  }

  const UniqueFd fd_;
  const size_t capacity_;
  // mu_ guards items_ and closed_, and the eventfd counter's invariant.
  std::mutex mu_;
  std::condition_variable notFull_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace vemra::watcher
