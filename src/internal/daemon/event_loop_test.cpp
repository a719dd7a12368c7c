/*
 * Tests runEventLoop with a real watcher on temporary directories and with FakeWatcher, whose
 * queues the test fills or closes directly. Route collects the paths that reach a handler so the
 * tests can wait for them. Log lines are captured for the exact shutdown and error messages. The
 * rotation is checked under a flood of events, and a death test checks that a missing directory
 * ends registration.
 */
#include "internal/daemon/event_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "e2e/harness.h"
#include "internal/debouncer/log_capture_for_test.h"

namespace vemra::daemon {
namespace {

using namespace std::chrono_literals;
using debouncer::dirWatch;
using e2e::TempDir;

// Records what reaches a route; stands in for the upload tasks.
struct Route {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> paths;

  // The handler records each path under the mutex and wakes Await, because debouncers call it from
  // their own threads.
  debouncer::Handler Fn() {
    return [this](const std::string& p) {
      std::lock_guard<std::mutex> lock(mu);
      paths.push_back(p);
      cv.notify_all();
    };
  }
  // Waits up to 10 s for n paths and returns false on timeout.
  bool Await(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, 10s, [&] { return paths.size() >= n; });
  }
  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> lock(mu);
    return paths;
  }
};

// Each watch gets its own debouncer feeding the route; the 50 ms default delay keeps the tests
// short.
dirWatch Watch(const std::string& dir, Route& r,
               std::chrono::milliseconds delay = 50ms) {
  return {dir, debouncer::NewDebouncer(delay, r.Fn())};
}

// A watcher whose sources the test fills, to drive the loop through cases
// that a kernel produces only rarely.
class FakeWatcher : public watcher::Watcher {
 public:
  // The event queue holds 10000 items, room for the 5000-event flood test.
  FakeWatcher()
      : events_(watcher::Queue<watcher::Event>::New(10000).take()),
        errors_(watcher::Queue<errors::Error>::New(100).take()) {}
  errors::Error Add(const std::string&) override { return {}; }
  watcher::Queue<watcher::Event>& Events() override { return *events_; }
  watcher::Queue<errors::Error>& Errors() override { return *errors_; }
  // Closing both queues is what makes a source report kClosed to the loop.
  void Close() override {
    events_->Close();
    errors_->Close();
  }

 private:
  std::unique_ptr<watcher::Queue<watcher::Event>> events_;
  std::unique_ptr<watcher::Queue<errors::Error>> errors_;
};

TEST(EventLoopTest, EventsReachTheDebouncerOfTheDirectoryThatHoldsThem) {
  TempDir tmp;
  const std::string a = tmp / "json", b = tmp / "pdf";
  ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((a + "/sub").c_str(), 0755), 0);
  Route ra, rb;
  std::vector<dirWatch> watches = {Watch(a, ra), Watch(b, rb)};
  // Registration runs before the loop thread starts, so no file event from the writes below can be
  // missed.
  auto w = mustRegisterWatcher(watches);
  context::Context ctx;
  TaskGroup wg;
  std::thread loop([&] {
    runEventLoop(
        ctx, [] {}, *w, watches, wg);
  });

  e2e::WriteFile(a + "/sub/deep.json",
                 "{}");  // inside a subdirectory: no event
  ASSERT_EQ(::chmod(b.c_str(), 0700),
            0);  // reported in tmp, which is not watched
  e2e::WriteFile(a + "/x.json", "{}");
  e2e::WriteFile(b + "/y.pdf", "%PDF");
  // Both are awaited before cancelling, so a route that never fires fails the later assertions
  // instead of hanging.
  bool arrived = ra.Await(1) && rb.Await(1);
  // The wait is longer than the 50 ms debounce, so a stray extra path would still be recorded
  // before the check.
  std::this_thread::sleep_for(150ms);
  ctx.Cancel();
  loop.join();
  // The watcher is closed only after the loop has returned, since the loop reads its queues.
  w->Close();

  ASSERT_TRUE(arrived);
  EXPECT_EQ(ra.Paths(), std::vector<std::string>{a + "/x.json"});
  EXPECT_EQ(rb.Paths(), std::vector<std::string>{b + "/y.pdf"});
}

TEST(EventLoopTest, ShutdownLogsStopsWaitsForTasksAndLogsAgain) {
  testing::LogCapture log;
  FakeWatcher w;
  Route r;
  std::vector<dirWatch> watches = {Watch("/in", r)};
  context::Context ctx;
  TaskGroup wg;
  // Add() stands for an upload that is still running, so the wait inside the shutdown sequence
  // blocks.
  ASSERT_TRUE(wg.Add());  // an upload still running
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  std::thread loop([&] {
    runEventLoop(
        ctx, [&] { stopped = true; }, w, watches, wg);
    returned = true;
  });
  ctx.Cancel();
  // Checks for up to 5 s that stop has run.
  for (int i = 0; i < 1000 && !stopped; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(stopped.load()) << "stop comes before the wait";
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned.load()) << "the loop waits for the running upload";
  // The group is still open during the wait, so Add() succeeds and the wait must also cover this
  // task.
  ASSERT_TRUE(wg.Add());  // a timer that fires during the wait starts one more
  wg.Done();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load());
  wg.Done();
  loop.join();

  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u) << log.Text();
  EXPECT_EQ(lines[0].level, "INFO");
  EXPECT_EQ(lines[0].msg,
            "Shutdown signal received. Gracefully shutting down...");
  EXPECT_TRUE(lines[0].attrs.empty());
  EXPECT_EQ(lines[1].level, "INFO");
  EXPECT_EQ(lines[1].msg, "All uploads finished. Exiting.");
  // The message must end the line, which proves the shutdown line carries no attributes.
  EXPECT_NE(
      log.Text().find(
          " msg=\"Shutdown signal received. Gracefully shutting down...\"\n"),
      std::string::npos);
}

TEST(EventLoopTest, WatcherErrorsAreLoggedAndTheLoopGoesOn) {
  testing::LogCapture log;
  FakeWatcher w;
  Route r;
  std::vector<dirWatch> watches = {Watch("/in", r, 10ms)};
  context::Context ctx;
  TaskGroup wg;
  // Both queues are filled before the loop starts, so the first passes take the event and then the
  // error. That happens well before the 10 ms debounce lets Await return and the test cancels.
  ASSERT_TRUE(w.Errors().Push(errors::Error::New(
      "inotify event queue overflowed: file events were lost")));
  ASSERT_TRUE(w.Events().Push({"/in/a.json", watcher::kCreate}));
  std::thread loop([&] {
    runEventLoop(
        ctx, [] {}, w, watches, wg);
  });
  bool arrived = r.Await(1);
  ctx.Cancel();
  loop.join();
  ASSERT_TRUE(arrived);
  auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  // The comparison starts at " level=", so whatever the logger writes before it is ignored.
  EXPECT_EQ(lines[0].raw.substr(lines[0].raw.find(" level=")),
            " level=ERROR msg=\"Watcher error\" error=\"inotify event queue "
            "overflowed: file "
            "events were lost\"");
}

// No source has priority: with a flood of events waiting, a cancellation is
// still taken within a few passes.
TEST(EventLoopTest, CancellationIsNotStarvedByAFloodOfEvents) {
  FakeWatcher w;
  Route r;
  // A one-hour delay means no handler runs while the flood is being dispatched.
  std::vector<dirWatch> watches = {Watch("/in", r, 1h)};
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(w.Events().Push({"/in/a.json", watcher::kWrite}));
  context::Context ctx;
  // The context is cancelled before the loop starts, and the first pass checks cancellation first.
  // The loop therefore ends almost at once and leaves nearly all 5000 events queued.
  ctx.Cancel();
  TaskGroup wg;
  runEventLoop(
      ctx, [] {}, w, watches, wg);
  size_t left = 0;
  watcher::Event ev;
  while (w.Events().TryTake(&ev) == watcher::Queue<watcher::Event>::Take::kItem)
    ++left;
  EXPECT_GE(left, 4990u);
}

TEST(EventLoopTest, AClosedSourceEndsTheLoopWithoutTheShutdownLines) {
  testing::LogCapture log;
  FakeWatcher w;
  std::vector<dirWatch> watches;
  context::Context ctx;
  TaskGroup wg;
  ASSERT_TRUE(wg.Add());  // not waited for
  bool stopped = false;
  // Closing both queues before the loop makes the first ready source report kClosed.
  w.Close();
  runEventLoop(
      ctx, [&] { stopped = true; }, w, watches, wg);
  // stop is not called and nothing is logged, because a closed source skips the shutdown sequence.
  EXPECT_FALSE(stopped);
  EXPECT_EQ(log.Text(), "");
  wg.Done();
}

TEST(EventLoopTest, LogWatchedDirsNamesEachDirectoryInOrder) {
  testing::LogCapture log;
  Route r;
  // A value containing a blank is quoted in the log line; one without blanks is not.
  logWatchedDirs({Watch("/home/pi/jsons", r), Watch("/home/pi/my pdfs", r)});
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].raw.substr(lines[0].raw.find(" level=")),
            " level=INFO msg=\"File watcher started\" dir=/home/pi/jsons "
            "dir=\"/home/pi/my pdfs\"");
}

class MustRegisterWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MustRegisterWatcherTest, AMissingDirectoryEndsTheProcessWithStatus1) {
  // The death test runs again in a child process, so no temporary names.
  Route r;
  // Fixed names are used because the child re-runs this code. The trailing $ requires the error
  // for the second entry to be the last output, so the third entry is never tried.
  const std::string ok = "/tmp", missing = "/nonexistent-vemra-watch-test/gone";
  EXPECT_EXIT(
      {
        logging::logger().SetFd(2);
        mustRegisterWatcher(
            {Watch(ok, r), Watch(missing, r), Watch("/also/missing", r)});
      },
      ::testing::ExitedWithCode(1),
      "level=ERROR msg=\"Failed to watch directory\" path=" + missing +
          " error=\"watch " + missing + ": no such file or directory\"\n$");
}

}  // namespace
}  // namespace vemra::daemon
