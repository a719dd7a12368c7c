#include "internal/debouncer/debouncer.h"

#include "internal/logging/logger.h"

namespace vemra::debouncer {

std::shared_ptr<Debouncer> NewDebouncer(std::chrono::milliseconds delay,
                                        Handler handler, TimerQueue& queue) {
  return std::shared_ptr<Debouncer>(
      new Debouncer(delay, std::move(handler), queue));
}

void Debouncer::Handle(const watcher::Event& event) {
  if (!event.Has(watcher::kCreate) && !event.Has(watcher::kWrite)) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = timers_.find(event.path);
  if (it != timers_.end()) {
    // Pending or already fired: either way the file changed again, so it is
    // handed on `delay_` after this event.
    it->second->Reset(delay_);
    logging::logger().Debug("Debouncer: reset timer", {{"file", event.path}});
    return;
  }
  logging::logger().Debug("Debouncer: new timer", {{"file", event.path}});
  auto timer = queue_.NewTimer([weak = weak_from_this(), path = event.path] {
    // A debouncer that is gone (only after the daemon's loop has ended)
    // has nobody left to hand the file to.
    if (auto self = weak.lock()) self->fire(path);
  });
  timer->Reset(delay_);
  timers_.emplace(event.path, std::move(timer));
}

size_t Debouncer::Entries() {
  std::lock_guard<std::mutex> lock(mu_);
  return timers_.size();
}

void Debouncer::fire(const std::string& path) {
  logging::logger().Info("Debouncer: File event triggered", {{"file", path}});
  handler_(path);
  std::lock_guard<std::mutex> lock(mu_);
  // Whichever timer the entry holds now: one re-armed while the handler ran
  // fires again on its own, without an entry.
  timers_.erase(path);
}

}  // namespace vemra::debouncer
