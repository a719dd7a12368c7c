#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vemra::daemon {

/// The count of running upload tasks, with a wait for it to reach zero.
///
/// A task may be added while a wait is in progress; it is then waited for
/// as well (debounce timers keep firing during the shutdown wait). Safe for
/// concurrent Add, Done and Wait from any threads.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  /// Counts one more task, before the task starts. Returns false, and
  /// counts nothing, once the group is closed: the caller must then not
  /// start the task.
  bool Add();
  /// Ends one counted task.
  void Done();
  /// Returns when the count is zero.
  void Wait();
  /// Refuses every later Add(). Tasks already counted still end with Done().
  void Close();

  size_t Count() const;

 private:
  // mu_ guards count_ and closed_.
  mutable std::mutex mu_;
  std::condition_variable zero_;
  size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace vemra::daemon
