#include "internal/context/context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

namespace vemra::context {

Context::Context() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without an eventfd the daemon could not wait for shutdown at all;
  // failing here is a broken system, not an operator error.
  if (fd_ < 0) std::abort();
}

Context::~Context() { ::close(fd_); }

const errors::Error& Context::Canceled() {
  static const errors::Error kCanceled =
      errors::Error::Sentinel("context canceled");
  return kCanceled;
}

void Context::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  uint64_t one = 1;
  // The counter only has to become non-zero; a failed write would mean the
  // counter is already at its maximum, which is readable as well.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  for (auto& [id, wake] : subscribers_) wake();
}

errors::Error Context::Err() const {
  return Cancelled() ? Canceled() : errors::Error();
}

uint64_t Context::Subscribe(std::function<void()> wake) const {
  std::unique_lock<std::mutex> lock(mu_);
  if (cancelled_.load(std::memory_order_acquire)) {
    lock.unlock();
    wake();
    return 0;
  }
  uint64_t id = next_id_++;
  subscribers_.emplace(id, std::move(wake));
  return id;
}

void Context::Unsubscribe(uint64_t id) const {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  subscribers_.erase(id);
}

Subscription::Subscription(const Context& ctx, std::function<void()> wake)
        : ctx_(ctx), id_(ctx_.Subscribe(std::move(wake))) {}

Subscription::~Subscription() { ctx_.Unsubscribe(id_); }

}  // namespace vemra::context
