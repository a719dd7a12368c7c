#include "internal/debouncer/timer_queue.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "internal/logging/logger.h"

namespace vemra::debouncer {

void Timer::Reset(std::chrono::steady_clock::duration delay) {
  queue_.Arm(shared_from_this(), std::chrono::steady_clock::now() + delay);
}

void Timer::ResetAt(std::chrono::steady_clock::time_point deadline) {
  queue_.Arm(shared_from_this(), deadline);
}

TimerQueue::TimerQueue() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "cannot start the timer thread: %s\n", e.what());
    std::abort();
  }
}

TimerQueue::~TimerQueue() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::map<Timer::Key, std::shared_ptr<Timer>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(pending_);
  }
  // `dropped` goes out of scope without mu_ held: destroying a timer may
  // destroy what its callback captured.
}

TimerQueue& TimerQueue::Default() {
  // Callbacks log. Making the logger first means it is destroyed after this
  // queue's thread has been joined at exit.
  logging::logger();
  static TimerQueue queue;
  return queue;
}

std::shared_ptr<Timer> TimerQueue::NewTimer(std::function<void()> fn) {
  return std::shared_ptr<Timer>(new Timer(*this, std::move(fn)));
}

size_t TimerQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.size();
}

void TimerQueue::Arm(const std::shared_ptr<Timer>& t,
                     std::chrono::steady_clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(mu_);
  if (t->pending_) pending_.erase(t->key_);
  t->key_ = {deadline, nextSeq_++};
  t->pending_ = true;
  auto it = pending_.emplace(t->key_, t).first;
  // Only a new earliest deadline changes how long the thread must sleep.
  if (it == pending_.begin()) cv_.notify_one();
}

void TimerQueue::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (pending_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = pending_.begin();
    const auto deadline = first->first.first;
    if (std::chrono::steady_clock::now() < deadline) {
      cv_.wait_until(lock, deadline);
      continue;
    }
    std::shared_ptr<Timer> t = std::move(first->second);
    pending_.erase(first);
    t->pending_ = false;
    lock.unlock();
    t->fn_();
    // Dropping what may be the last reference runs destructors of the
    // callback's captures; keep that outside the lock as well.
    t.reset();
    lock.lock();
  }
}

}  // namespace vemra::debouncer
