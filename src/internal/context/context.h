#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "internal/errors/error.h"

namespace vemra::context {

/// A cancellation token shared by the daemon's threads. Cancelled once,
/// never reset. Safe for concurrent use from any thread.
///
/// Besides the flag it offers two ways to be woken: a file descriptor that
/// becomes readable on cancellation (for poll loops), and callbacks (for
/// code that blocks elsewhere, such as an HTTP transfer).
class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// Cancels the token; the first call runs the registered callbacks on the
  /// calling thread, later calls do nothing.
  void Cancel();

  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  /// "context canceled" once cancelled, success before.
  errors::Error Err() const;

  /// An eventfd that is readable from the moment of cancellation on. Owned
  /// by the context; valid for its lifetime.
  int Fd() const { return fd_; }

  /// Runs `wake` when the token is cancelled (at once, on this thread, when
  /// it already is). Returns an id for Unsubscribe. Callbacks must be quick
  /// and must not call back into this context.
  uint64_t Subscribe(std::function<void()> wake) const;
  /// After this returns, the callback no longer runs and is not running.
  void Unsubscribe(uint64_t id) const;

  /// The error text of a cancelled context.
  static const errors::Error& Canceled();

 private:
  std::atomic<bool> cancelled_{false};
  int fd_ = -1;
  // mu_ guards subscribers_ and next_id_. Cancel() holds it while it runs the
  // callbacks, so Unsubscribe() returning means the callback is finished.
  mutable std::mutex mu_;
  mutable std::map<uint64_t, std::function<void()>> subscribers_;
  mutable uint64_t next_id_ = 1;
};

/// RAII form of Subscribe/Unsubscribe.
class Subscription {
 public:
  Subscription(const Context& ctx, std::function<void()> wake);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  const Context& ctx_;
  uint64_t id_;
};

}  // namespace vemra::context
