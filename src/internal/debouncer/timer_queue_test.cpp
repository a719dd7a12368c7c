/*
 * Tests Timer and TimerQueue through their public calls. Each test builds its own queue, arms
 * timers with Reset or ResetAt, and watches firings through a Recorder that notes the time and
 * thread of each one. Timing checks use only lower bounds, since Run fires an entry only once now
 * has reached its deadline. Pending() and a weak_ptr show what the queue still holds.
 */
#include "internal/debouncer/timer_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace vemra::debouncer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records firings; Await waits (generously) for a number of them.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> times;
  std::vector<std::thread::id> threads;

  void Fire() {
    std::lock_guard<std::mutex> lock(mu);
    times.push_back(Clock::now());
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  }
  // Returns false when fewer than n firings arrive within timeout. The predicate form also counts
  // firings that came before the wait began, and it survives spurious wakeups.
  bool Await(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, timeout, [&] { return times.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return times.size();
  }
};

TEST(TimerQueueTest, FiresOnceAfterTheDelayOnItsOwnThread) {
  TimerQueue q;
  Recorder rec;
  auto t = q.NewTimer([&] { rec.Fire(); });
  const auto armed = Clock::now();
  t->Reset(50ms);
  ASSERT_TRUE(rec.Await(1));
  EXPECT_GE(rec.times[0] - armed, 50ms);
  EXPECT_NE(rec.threads[0], std::this_thread::get_id());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rec.Count(), 1u) << "one-shot";
  EXPECT_EQ(q.Pending(), 0u);
}

TEST(TimerQueueTest, ResetOfAPendingTimerMovesItsOneFiring) {
  TimerQueue q;
  Recorder rec;
  auto t = q.NewTimer([&] { rec.Fire(); });
  t->Reset(150ms);
  std::this_thread::sleep_for(50ms);
  const auto rearmed = Clock::now();
  // Re-arming about 50ms in pushes the deadline to about 200ms from the start. The single firing
  // must then come at least 150ms after re-arming, not at the first 150ms deadline.
  t->Reset(150ms);
  ASSERT_TRUE(rec.Await(1));
  EXPECT_GE(rec.times[0] - rearmed, 150ms);
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(rec.Count(), 1u);
}

TEST(TimerQueueTest, ATimerThatFiredFiresAgainWhenReset) {
  TimerQueue q;
  Recorder rec;
  auto t = q.NewTimer([&] { rec.Fire(); });
  t->Reset(10ms);
  ASSERT_TRUE(rec.Await(1));
  t->Reset(10ms);
  ASSERT_TRUE(rec.Await(2));
}

TEST(TimerQueueTest, ResetFromInsideTheCallbackSchedulesItAgain) {
  TimerQueue q;
  Recorder rec;
  std::shared_ptr<Timer> t;
  std::atomic<int> runs{0};
  t = q.NewTimer([&] {
    rec.Fire();
    // fetch_add returns the earlier count, so only the first run re-arms. The second run leaves
    // the timer idle, and the count of 2 checks that.
    if (runs.fetch_add(1) == 0) t->Reset(10ms);
  });
  t->Reset(10ms);
  ASSERT_TRUE(rec.Await(2));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec.Count(), 2u);
}

TEST(TimerQueueTest, AnEarlierTimerWakesTheSleepingThread) {
  TimerQueue q;
  Recorder late, early;
  auto a = q.NewTimer([&] { late.Fire(); });
  auto b = q.NewTimer([&] { early.Fire(); });
  // The hour-long timer sends the thread into a long wait_until. b's earlier key becomes the map's
  // first entry, so Arm notifies and the thread works out its sleep again.
  a->Reset(1h);
  const auto armed = Clock::now();
  b->Reset(20ms);
  ASSERT_TRUE(early.Await(1, 5s));
  EXPECT_GE(early.times[0] - armed, 20ms);
  EXPECT_EQ(late.Count(), 0u);
  EXPECT_EQ(q.Pending(), 1u);
}

// Thousands of timers: each fires once, in deadline order, and the queue
// ends empty. The timers hold only their map entry while pending.
TEST(TimerQueueTest, ManyTimersFireOnceEachInDeadlineOrder) {
  TimerQueue q;
  constexpr int kTimers = 3000;
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::shared_ptr<Timer>> timers;
  std::vector<int> delayMs(kTimers);
  // A fixed seed keeps the delays reproducible. With 3000 timers spread over 0..299ms, many share
  // a deadline; those tie on time and are ordered by their sequence number.
  std::mt19937 rng(7);
  for (int i = 0; i < kTimers; ++i) {
    delayMs[i] = static_cast<int>(rng() % 300);
    timers.push_back(q.NewTimer([&, i] {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
    }));
  }
  // Deadlines relative to one start, late enough that arming them all is
  // done before the first one is due, also on a slow machine.
  const auto start = Clock::now() + 1s;
  for (int i = 0; i < kTimers; ++i) {
    timers[i]->ResetAt(start + std::chrono::milliseconds(delayMs[i]));
  }
  // Polls at most 1200 times 10ms, about 12 seconds. That covers the 1s lead plus up to 299ms of
  // delays, with margin.
  for (int waited = 0; waited < 1200; ++waited) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (order.size() == static_cast<size_t>(kTimers)) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(order.size(), static_cast<size_t>(kTimers));
  for (size_t k = 1; k < order.size(); ++k) {
    EXPECT_LE(delayMs[order[k - 1]], delayMs[order[k]]) << "position " << k;
  }
  EXPECT_EQ(q.Pending(), 0u);
}

TEST(TimerQueueTest, DestroyingTheQueueDropsPendingTimers) {
  Recorder rec;
  std::weak_ptr<Timer> weak;
  {
    TimerQueue q;
    auto t = q.NewTimer([&] { rec.Fire(); });
    weak = t;
    t->Reset(1h);
    // The queue's map entry is now the only owner of the timer.
    t.reset();
    EXPECT_FALSE(weak.expired()) << "the queue keeps a pending timer";
  }
  // The queue's destructor swapped the pending entry out and released it, so the timer is gone and
  // its callback never ran.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(rec.Count(), 0u);
}

}  // namespace
}  // namespace vemra::debouncer
