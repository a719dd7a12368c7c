#include "internal/debouncer/debouncer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "internal/debouncer/log_capture_for_test.h"

namespace vemra::debouncer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using watcher::Event;

// A handler that records every call; optionally blocks its first call until
// released, to hold a callback in the middle of its run.
struct FakeHandler {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Clock::time_point>> calls;
  bool blockFirst = false;
  bool released = false;
  bool inFirst = false;

  Handler Fn() {
    return [this](const std::string& p) {
      std::unique_lock<std::mutex> lock(mu);
      calls.emplace_back(p, Clock::now());
      cv.notify_all();
      if (blockFirst && calls.size() == 1) {
        inFirst = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      }
    };
  }
  bool Await(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, timeout, [&] { return calls.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return calls.size();
  }
};

Event Ev(const std::string& path, uint32_t ops) { return Event{path, ops}; }

TEST(DebouncerTest, ABurstIsHandedOnOnceAfterItsLastEvent) {
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(150ms, h.Fn(), q);
  d->Handle(Ev("/in/a.json", watcher::kCreate));
  Clock::time_point last;
  for (int i = 0; i < 6;
       ++i) {  // every 50 ms for 300 ms: never quiet for 150 ms
    std::this_thread::sleep_for(50ms);
    last = Clock::now();
    d->Handle(Ev("/in/a.json", watcher::kWrite));
  }
  ASSERT_TRUE(h.Await(1));
  EXPECT_GE(h.calls[0].second - last, 150ms);
  EXPECT_EQ(h.calls[0].first, "/in/a.json");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.Count(), 1u);
  EXPECT_EQ(d->Entries(), 0u);
}

TEST(DebouncerTest, EventsFurtherApartThanTheDelayAreHandedOnEachTime) {
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(50ms, h.Fn(), q);
  d->Handle(Ev("/in/a.json", watcher::kWrite));
  ASSERT_TRUE(h.Await(1));
  std::this_thread::sleep_for(100ms);
  d->Handle(Ev("/in/a.json", watcher::kWrite));
  ASSERT_TRUE(h.Await(2));
}

TEST(DebouncerTest, OnlyCreateAndWriteCount) {
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(30ms, h.Fn(), q);
  for (uint32_t ops : std::initializer_list<uint32_t>{
           watcher::kRemove, watcher::kRename, watcher::kAttrib,
           watcher::kRemove | watcher::kAttrib}) {
    d->Handle(Ev("/in/a.json", ops));
  }
  EXPECT_EQ(d->Entries(), 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.Count(), 0u);
  // A change of attributes does not cancel a pending timer either.
  d->Handle(Ev("/in/b.json", watcher::kCreate | watcher::kAttrib));
  d->Handle(Ev("/in/b.json", watcher::kRemove));
  ASSERT_TRUE(h.Await(1));
  EXPECT_EQ(h.calls[0].first, "/in/b.json");
}

TEST(DebouncerTest, PathsAreDebouncedSeparatelyAndKeptAsDelivered) {
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(50ms, h.Fn(), q);
  d->Handle(Ev("/in/a.json", watcher::kCreate));
  d->Handle(Ev("/in//a.json", watcher::kCreate));  // another key: not cleaned
  d->Handle(Ev("/in/b.json", watcher::kCreate));
  ASSERT_TRUE(h.Await(3));
  std::this_thread::sleep_for(100ms);
  std::vector<std::string> paths;
  for (const auto& c : h.calls) paths.push_back(c.first);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/in//a.json", "/in/a.json",
                                             "/in/b.json"}));
}

// The re-arm rules while a callback is running: an event during the handler
// re-arms the timer that just fired (one more call), the callback then
// removes the entry, and a later event arms a further timer, so both timers
// call the handler.
TEST(DebouncerTest, AnEventWhileTheHandlerRunsLeadsToAnotherCall) {
  TimerQueue q;
  FakeHandler h;
  h.blockFirst = true;
  auto d = NewDebouncer(100ms, h.Fn(), q);
  d->Handle(Ev("/in/a.json", watcher::kCreate));
  {
    std::unique_lock<std::mutex> lock(h.mu);
    ASSERT_TRUE(h.cv.wait_for(lock, 10s, [&] { return h.inFirst; }));
  }
  // Firing: the entry is still there and the fired timer is re-armed, with
  // a longer delay so that the next steps happen before it fires.
  EXPECT_EQ(d->Entries(), 1u);
  d->Handle(Ev("/in/a.json", watcher::kWrite));
  {
    std::lock_guard<std::mutex> lock(h.mu);
    h.released = true;
    h.cv.notify_all();
  }
  // The finished callback removed the entry; the re-armed timer is pending
  // without one.
  for (int i = 0; i < 500 && d->Entries() != 0; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(d->Entries(), 0u);
  d->Handle(Ev("/in/a.json", watcher::kWrite));  // arms a further timer
  ASSERT_TRUE(h.Await(3));
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(h.Count(), 3u);
  EXPECT_EQ(d->Entries(), 0u);
}

TEST(DebouncerTest, FiringLogsTheTriggerLineBeforeTheHandler) {
  testing::LogCapture log;
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(10ms, h.Fn(), q);
  d->Handle(Ev("/in/my file.json", watcher::kCreate));
  ASSERT_TRUE(h.Await(1));
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << log.Text();  // the DEBUG lines are below INFO
  EXPECT_EQ(lines[0].level, "INFO");
  EXPECT_EQ(lines[0].msg, "Debouncer: File event triggered");
  ASSERT_EQ(lines[0].attrs.size(), 1u);
  EXPECT_EQ(lines[0].attrs[0],
            (std::pair<std::string, std::string>{"file", "/in/my file.json"}));
  EXPECT_NE(log.Text().find(" file=\"/in/my file.json\"\n"), std::string::npos);
}

// Handle on one thread while callbacks run on the timer thread (for the
// thread sanitizer): every path is handed on at least once.
TEST(DebouncerTest, HandleRunsConcurrentlyWithCallbacks) {
  TimerQueue q;
  std::mutex mu;
  std::set<std::string> seen;
  auto d = NewDebouncer(
      1ms,
      [&](const std::string& p) {
        std::lock_guard<std::mutex> lock(mu);
        seen.insert(p);
      },
      q);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 50; ++i) {
      d->Handle(Ev("/in/" + std::to_string(i) + ".json", watcher::kWrite));
    }
    std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < 1000 && d->Entries() != 0; ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(20ms);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(seen.size(), 50u);
}

TEST(DebouncerTest, ATimerOutlivingItsDebouncerDoesNothing) {
  TimerQueue q;
  FakeHandler h;
  auto d = NewDebouncer(30ms, h.Fn(), q);
  d->Handle(Ev("/in/a.json", watcher::kCreate));
  std::weak_ptr<Debouncer> weak = d;
  d.reset();
  EXPECT_TRUE(weak.expired()) << "timers must not keep a debouncer alive";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.Count(), 0u);
}

}  // namespace
}  // namespace vemra::debouncer
