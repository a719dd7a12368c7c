#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "internal/context/context.h"
#include "internal/errors/error.h"
#include "internal/helper/unique_fd.h"

namespace vemra::daemon {

/// The shutdown context: a Context cancelled by the first SIGINT or SIGTERM.
///
/// NewShutdownContext() blocks both signals in the calling thread, so it
/// must run on the main thread before any other thread starts: every later
/// thread inherits the mask, and the signals then reach only the one signal
/// thread, which reads them from a signalfd. Nothing runs in an
/// asynchronous signal handler.
///
/// While catching, further signals are consumed and do not end the process.
/// Stop() ends the signal thread and unblocks both signals in the calling
/// thread (the main thread), where they have their default effect again, so
/// the next one ends the process at once.
class ShutdownContext {
 public:
  ~ShutdownContext();  // Stop()
  ShutdownContext(const ShutdownContext&) = delete;
  ShutdownContext& operator=(const ShutdownContext&) = delete;

  /// The token; shared with upload tasks, which may outlive this object.
  const std::shared_ptr<context::Context>& ctx() const { return ctx_; }

  /// Stops catching SIGINT and SIGTERM and cancels the token if it is not
  /// cancelled yet. Call on the thread that made the context. A second call
  /// does nothing.
  void Stop();

 private:
  friend errors::Result<std::unique_ptr<ShutdownContext>> NewShutdownContext();
  ShutdownContext() = default;
  void run();

  std::shared_ptr<context::Context> ctx_;
  helper::UniqueFd signalFd_;
  helper::UniqueFd stopFd_;  // eventfd: tells the signal thread to end
  std::thread thread_;
  bool stopped_ = false;  // only touched by the owning thread
};

/// Starts catching SIGINT and SIGTERM (see ShutdownContext). Both get their
/// default disposition first, so that a signal ignored by the parent (a
/// shell's background job ignores SIGINT) still shuts the daemon down. On
/// failure nothing is left blocked or running.
errors::Result<std::unique_ptr<ShutdownContext>> NewShutdownContext();

}  // namespace vemra::daemon
