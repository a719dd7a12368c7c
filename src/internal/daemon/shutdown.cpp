/*
 * Catches SIGINT and SIGTERM on a dedicated thread that reads them from a signalfd and cancels a
 * shared context on each one. NewShutdownContext resets both signals to their default disposition
 * and blocks them. It then creates the signalfd, a non-blocking eventfd used as a stop flag, and
 * the thread; on any failure it unblocks the signals before returning the error. run() polls both
 * descriptors until the eventfd is written or poll fails. Stop(), also called by the destructor,
 * wakes and joins the thread, closes the signalfd, cancels the context and unblocks the signals.
 */
#include "internal/daemon/shutdown.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vemra::daemon {
namespace {

// One set serves both blocking and unblocking, so the two always name the same signals.
sigset_t shutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

errors::Result<std::unique_ptr<ShutdownContext>> NewShutdownContext() {
  const sigset_t set = shutdownSignals();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGINT, &dfl, nullptr);
  ::sigaction(SIGTERM, &dfl, nullptr);
  // Blocked before the signalfd exists, so that no signal is lost between
  // the two; a blocked signal stays pending until the thread reads it.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // Plain new, because the constructor is private and only this friend function may call it.
  std::unique_ptr<ShutdownContext> sc(new ShutdownContext());
  sc->ctx_ = std::make_shared<context::Context>();
  sc->signalFd_ = helper::UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!sc->signalFd_.valid()) {
    int e = errno;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // The destructor runs when sc is dropped with the error; stopped_ makes its Stop() return at
    // once, with no eventfd write, no join and no second unblock.
    sc->stopped_ = true;
    return errors::Error::FromErrno("signalfd", "", e);
  }
  sc->stopFd_ = helper::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!sc->stopFd_.valid()) {
    int e = errno;
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    sc->stopped_ = true;
    return errors::Error::FromErrno("eventfd", "", e);
  }
  try {
    // The raw pointer stays valid because Stop(), from the destructor, joins the thread before the
    // object is freed.
    sc->thread_ = std::thread([raw = sc.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    sc->stopped_ = true;
    return errors::Error::New(std::string("start signal thread: ") + e.what());
  }
  return sc;
}

ShutdownContext::~ShutdownContext() { Stop(); }

void ShutdownContext::run() {
  struct pollfd fds[2] = {{signalFd_.get(), POLLIN, 0},
                          {stopFd_.get(), POLLIN, 0}};
  for (;;) {
    // A timeout of -1 waits without limit; EINTR is retried, and any other error ends the thread,
    // leaving the signals pending until Stop() unblocks them.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop request is checked first, so a stop wins over a signal that arrives in the same
    // poll.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    struct signalfd_siginfo info;
    ssize_t n = ::read(signalFd_.get(), &info, sizeof info);
    // Each full read consumes one pending signal, so it never takes its default effect; a short or
    // failed read cancels nothing.
    if (n == static_cast<ssize_t>(sizeof info)) ctx_->Cancel();
  }
}

void ShutdownContext::Stop() {
  if (stopped_) return;
  stopped_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_.get(), &one, sizeof one);
  // Joined before the signalfd is closed, so the thread never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  signalFd_.Reset();
  // Cancels even when no signal came.
  ctx_->Cancel();
  // A signal that arrived after the thread ended is pending now and takes
  // its default effect as soon as it is unblocked.
  const sigset_t set = shutdownSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace vemra::daemon
