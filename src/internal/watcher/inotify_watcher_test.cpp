/*
 * Tests the inotify watcher on real directories: the mask and the bit mapping as pure functions,
 * then event order and paths, the end of a watch, error texts, closing, and an actual overflow of
 * the kernel queue. Next polls both queue descriptors at once and turns what it finds into an
 * Item, which Describe renders as text such as "CREATE /dir/a.json", so each test compares plain
 * strings.
 */
#include "internal/watcher/inotify_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace vemra::watcher {
namespace {

using e2e::TempDir;
using namespace std::chrono_literals;

// Waits (up to `timeout`) for the next event or error of `w`.
struct Item {
  std::optional<Event> event;
  std::optional<errors::Error> error;
  bool closed = false;
};

Item Next(Watcher& w, std::chrono::milliseconds timeout = 5s) {
  struct pollfd fds[2] = {{w.Events().Fd(), POLLIN, 0},
                          {w.Errors().Fd(), POLLIN, 0}};
  Item item;
  // A time-out or a failed poll leaves the Item empty, which Describe shows as "nothing".
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return item;
  // The error queue is checked first, so when both queues are ready an error is reported before
  // any waiting event.
  if (fds[1].revents) {
    errors::Error e;
    auto got = w.Errors().TryTake(&e);
    if (got == Queue<errors::Error>::Take::kItem) item.error = e;
    // A closed queue yields kClosed, which sets closed and carries no item.
    item.closed = got == Queue<errors::Error>::Take::kClosed;
    return item;
  }
  Event ev;
  auto got = w.Events().TryTake(&ev);
  if (got == Queue<Event>::Take::kItem) item.event = ev;
  item.closed = got == Queue<Event>::Take::kClosed;
  return item;
}

std::string Describe(const Item& it) {
  if (it.event) return OpsString(it.event->ops) + " " + it.event->path;
  if (it.error) return "error " + it.error->Text();
  return it.closed ? "closed" : "nothing";
}

std::unique_ptr<Watcher> MustWatch(const std::string& dir) {
  auto w = NewWatcher();
  EXPECT_TRUE(w.ok()) << w.err().Text();
  auto out = w.take();
  errors::Error err = out->Add(dir);
  EXPECT_FALSE(err) << err.Text();
  return out;
}

void Touch(const std::string& path) { e2e::WriteFile(path, ""); }

// Any change to kMask fails this test until the expected set below changes with it.
TEST(InotifyWatcherTest, RegistersExactlyTheEightKernelEvents) {
  EXPECT_EQ(InotifyWatcher::kMask,
            static_cast<uint32_t>(IN_CREATE | IN_MOVED_TO | IN_MODIFY |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM |
                                  IN_MOVE_SELF | IN_ATTRIB));
}

TEST(InotifyWatcherTest, MapsKernelEventsToOperations) {
  // The IN_CREATE|IN_ISDIR case shows that the directory flag is ignored, so a new subdirectory
  // reports as a plain CREATE.
  const struct {
    uint32_t mask;
    uint32_t ops;
  } cases[] = {
      {IN_CREATE, kCreate},      {IN_MOVED_TO, kCreate},
      {IN_MODIFY, kWrite},       {IN_DELETE, kRemove},
      {IN_DELETE_SELF, kRemove}, {IN_MOVED_FROM, kRename},
      {IN_MOVE_SELF, kRename},   {IN_ATTRIB, kAttrib},
      {IN_IGNORED, 0},           {IN_UNMOUNT, 0},
      {IN_CLOSE_WRITE, 0},       {IN_CREATE | IN_ISDIR, kCreate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InotifyWatcher::OpsFromMask(c.mask), c.ops) << std::hex << c.mask;
  }
}

// One real directory walked through every kind of change, in order.
TEST(InotifyWatcherTest, ReportsChangesInTheDirectoryInOrder) {
  TempDir tmp;
  const std::string d = tmp.path();
  auto w = MustWatch(d);

  // Open, one write and close give CREATE then a single WRITE; IN_CLOSE_WRITE is not registered,
  // so the close adds nothing.
  int fd = ::open((d + "/a.tmp").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  // A rename inside the watched directory gives IN_MOVED_FROM for the old name and IN_MOVED_TO for
  // the new one, hence RENAME then CREATE.
  ASSERT_EQ(::rename((d + "/a.tmp").c_str(), (d + "/a.json").c_str()), 0);
  ASSERT_EQ(::chmod((d + "/a.json").c_str(), 0600), 0);
  ASSERT_EQ(::unlink((d + "/a.json").c_str()), 0);
  ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
  Touch(d + "/sub/inner.json");  // inside a subdirectory: not reported
  ASSERT_EQ(::unlink((d + "/sub/inner.json").c_str()), 0);
  // Removing the empty subdirectory reports REMOVE for it; the changes to inner.json happen inside
  // the subdirectory, which has no watch of its own.
  ASSERT_EQ(::rmdir((d + "/sub").c_str()), 0);

  const std::vector<std::string> want = {
      "CREATE " + d + "/a.tmp", "WRITE " + d + "/a.tmp",
      "RENAME " + d + "/a.tmp", "CREATE " + d + "/a.json",
      "CHMOD " + d + "/a.json", "REMOVE " + d + "/a.json",
      "CREATE " + d + "/sub",   "REMOVE " + d + "/sub",
  };
  std::vector<std::string> got;
  // The loop stops on a time-out, so a missing event shows up as a shorter list instead of a hang.
  while (got.size() < want.size()) {
    Item it = Next(*w);
    if (!it.event && !it.error) break;
    got.push_back(Describe(it));
  }
  EXPECT_EQ(got, want);
  // A short wait for one more item checks that nothing extra was delivered.
  EXPECT_EQ(Describe(Next(*w, 200ms)), "nothing");
}

TEST(InotifyWatcherTest, EventPathsKeepTheRegisteredPathAsGiven) {
  TempDir tmp;
  ASSERT_EQ(::mkdir((tmp / "real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((tmp / "real").c_str(), (tmp / "link").c_str()), 0);
  // A symbolic link is followed, and neither it nor the doubled slash is
  // resolved in the reported paths.
  const std::string registered = tmp.path() + "//link";
  auto w = MustWatch(registered);
  Touch(tmp / "real/x.json");
  EXPECT_EQ(Describe(Next(*w)), "CREATE " + registered + "/x.json");
}

TEST(InotifyWatcherTest, ChangesOfTheDirectoryItselfCarryItsPathAlone) {
  TempDir tmp;
  const std::string d = tmp / "watched";
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  auto w = MustWatch(d);
  ASSERT_EQ(::chmod(d.c_str(), 0700), 0);
  // An attribute change of the watched directory itself has len 0, so no name is appended.
  EXPECT_EQ(Describe(Next(*w)), "CHMOD " + d);
  ASSERT_EQ(::rmdir(d.c_str()), 0);
  // rmdir of the watched directory gives IN_DELETE_SELF, reported as REMOVE with the bare path.
  EXPECT_EQ(Describe(Next(*w)), "REMOVE " + d);
  // The end of the watch (IN_IGNORED) maps to nothing and is not delivered.
  EXPECT_EQ(Describe(Next(*w, 200ms)), "nothing");
  // Created again, the directory is not watched any more.
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  Touch(d + "/late.json");
  EXPECT_EQ(Describe(Next(*w, 200ms)), "nothing");
}

TEST(InotifyWatcherTest, AddNamesThePathAndTheReason) {
  TempDir tmp;
  auto w = NewWatcher().take();
  errors::Error err = w->Add(tmp / "missing");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "watch " + (tmp / "missing") + ": no such file or directory");
}

TEST(InotifyWatcherTest, CloseEndsBothSourcesAndLaterAdds) {
  TempDir tmp;
  auto w = MustWatch(tmp.path());
  Touch(tmp / "pending.json");  // may or may not be queued; dropped by Close
  // The pause gives the reading thread time to deliver the record, so Close may find an item in
  // the queue.
  std::this_thread::sleep_for(50ms);
  w->Close();
  Event ev;
  errors::Error e;
  // Both queues report kClosed, not kEmpty, even if an item had been queued, because Close cleared
  // them.
  EXPECT_EQ(w->Events().TryTake(&ev), Queue<Event>::Take::kClosed);
  EXPECT_EQ(w->Errors().TryTake(&e), Queue<errors::Error>::Take::kClosed);
  // Next must return promptly, because a closed queue keeps its descriptor readable.
  Item it = Next(*w, 1s);
  EXPECT_TRUE(it.closed) << "a closed source must wake its reader";
  // The Error tests true when it is set: an Add after Close fails.
  EXPECT_TRUE(w->Add(tmp.path()));
  w->Close();  // harmless
}

// A real overflow of the kernel's queue: while nobody takes events, the
// watcher's own bounded queue fills, its reading thread waits, and the
// kernel queues the rest until its limit (read, never changed) is passed.
TEST(InotifyWatcherTest, KernelQueueOverflowIsReportedAsAnError) {
  long limit = 0;
  // The limit is only read; a failed read leaves 0, which skips the test.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 200000)
    GTEST_SKIP() << "unusual inotify queue limit " << limit;

  TempDir tmp;
  auto w = MustWatch(tmp.path());
  int a = ::open((tmp / "a").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  int b = ::open((tmp / "b").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Alternating files keeps the kernel from merging equal neighbours.
  const long writes =
      limit + static_cast<long>(InotifyWatcher::kQueueCapacity) + 2000;
  for (long i = 0; i < writes; ++i)
    ASSERT_EQ(::write(i % 2 ? b : a, "x", 1), 1);
  ::close(a);
  ::close(b);

  size_t events = 0;
  std::optional<errors::Error> overflow;
  // Events are counted until the first error; an empty Item ends the loop so a missing overflow
  // fails below instead of hanging.
  while (!overflow) {
    Item it = Next(*w);
    if (it.error)
      overflow = it.error;
    else if (it.event)
      ++events;
    else
      break;
  }
  ASSERT_TRUE(overflow) << "no overflow after " << events << " events";
  EXPECT_EQ(overflow->Text(), InotifyWatcher::OverflowError().Text());
  EXPECT_LT(events, static_cast<size_t>(writes))
      << "lost events are not reported";
  // The watcher goes on after an overflow.
  while (Next(*w, 100ms).event) {
  }
  Touch(tmp / "after.json");
  EXPECT_EQ(Describe(Next(*w)), "CREATE " + (tmp / "after.json"));
}

}  // namespace
}  // namespace vemra::watcher
