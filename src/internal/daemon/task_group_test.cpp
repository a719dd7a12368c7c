/*
 * Tests TaskGroup's counter. An empty Wait returns at once, and a Wait started with one task also
 * waits for a task added during it. Thirty-two threads each ending one counted task bring Wait
 * back with a count of zero, and a closed group refuses Add but still lets a counted task end.
 */
#include "internal/daemon/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vemra::daemon {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, WaitReturnsAtOnceWhenEmpty) {
  TaskGroup wg;
  wg.Wait();
  EXPECT_EQ(wg.Count(), 0u);
}

// A task added while a wait is in progress is waited for as well.
TEST(TaskGroupTest, WaitCoversTasksAddedDuringTheWait) {
  TaskGroup wg;
  ASSERT_TRUE(wg.Add());
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    wg.Wait();
    returned = true;
  });
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(wg.Add());  // e.g. a debounce timer fired during shutdown
  wg.Done();
  std::this_thread::sleep_for(50ms);
  // The count went 1, then 2, then back to 1, so the waiter must still be blocked.
  EXPECT_FALSE(returned.load()) << "the second task still runs";
  wg.Done();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(TaskGroupTest, ManyThreadsAddAndEnd) {
  TaskGroup wg;
  std::vector<std::thread> threads;
  for (int i = 0; i < 32; ++i) {
    // Add runs on the test thread before its worker starts, so the count cannot reach zero until
    // all 32 have called Done.
    ASSERT_TRUE(wg.Add());
    threads.emplace_back([&] {
      std::this_thread::sleep_for(1ms);
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(wg.Count(), 0u);
  for (auto& t : threads) t.join();
}

TEST(TaskGroupTest, ACloseGroupRefusesNewTasksButEndsCountedOnes) {
  TaskGroup wg;
  ASSERT_TRUE(wg.Add());
  wg.Close();
  EXPECT_FALSE(wg.Add());
  EXPECT_EQ(wg.Count(), 1u);
  wg.Done();
  wg.Wait();
}

}  // namespace
}  // namespace vemra::daemon
