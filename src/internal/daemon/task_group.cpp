#include "internal/daemon/task_group.h"

#include <cstdlib>

namespace vemra::daemon {

bool TaskGroup::Add() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return false;
  ++count_;
  return true;
}

void TaskGroup::Done() {
  std::lock_guard<std::mutex> lock(mu_);
  // More Done() than Add() is a programming error that would make Wait()
  // return early while uploads still run.
  if (count_ == 0) std::abort();
  if (--count_ == 0) zero_.notify_all();
}

void TaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  zero_.wait(lock, [&] { return count_ == 0; });
}

void TaskGroup::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
}

size_t TaskGroup::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

}  // namespace vemra::daemon
