// An overflow of the kernel's inotify queue: more events than the kernel
// keeps (fs.inotify.max_queued_events, 16384 by default; never changed
// here) arrive while the daemon cannot read. The daemon reports it as one
// "Watcher error" line and keeps working: a file written afterwards is
// uploaded as usual.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/receiver.h"

namespace vemra::e2e {
namespace {

using std::chrono::seconds;

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

TEST(OverflowTest, QueueOverflowIsOneWatcherErrorAndTheDaemonGoesOn) {
  long queued = std::atol(ReadFile("/proc/sys/fs/inotify/max_queued_events").c_str());
  ASSERT_GT(queued, 0);
  if (queued > 200000) GTEST_SKIP() << "the kernel queues " << queued << " events";

  TempDir dirs;
  const std::string json = dirs / "json";
  std::filesystem::create_directories(json);
  Receiver receiver;
  PrivateRoot root;
  root.WriteConfig(R"({"api_key": "k", "api_url": ")" + receiver.BaseURL() +
                   R"(", "json_dir": ")" + json + R"("})");
  RunOptions o;
  o.env = root.Env();
  o.env["VEMRA_TEST_DEBOUNCE_MS"] = "200";
  Process daemon({TestingBinary(), "daemon"}, o);
  ASSERT_TRUE(daemon.WaitForOutput("File watcher started", seconds(30))) << daemon.Err();

  // While the daemon is stopped nothing reads the queue: one creation event
  // per file (the files stay empty, and their extension is not the route's,
  // so none of them is uploaded) runs it over.
  daemon.Signal(SIGSTOP);
  const long files = queued + 1000;
  for (long i = 0; i < files; ++i) {
    std::string path = json + "/flood-" + std::to_string(i) + ".tmp";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  daemon.Signal(SIGCONT);

  ASSERT_TRUE(daemon.WaitForOutput("Watcher error", seconds(60))) << daemon.Out().substr(0, 4000);
  // The queued events are still handed on (each is debounced and turned
  // away by the extension filter); wait until the daemon has worked
  // through them, then show that it still takes new files.
  auto deadline = std::chrono::steady_clock::now() + seconds(120);
  while (Count(daemon.Out(), "flood-") + 1 < static_cast<size_t>(queued) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  WriteFile(json + "/after.json", R"({"casenumber": "after"})");
  ASSERT_TRUE(receiver.WaitForRequests(1, seconds(60))) << daemon.Out().substr(0, 4000);
  EXPECT_EQ(receiver.Requests()[0].body, R"({"incidentId":"after"})");
  ASSERT_TRUE(daemon.WaitForOutput("Upload finished", seconds(30)));
  ASSERT_TRUE(daemon.Running());

  daemon.Signal(SIGTERM);
  auto res = daemon.Wait(seconds(60));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->exitCode, 0);
  EXPECT_EQ(res->err, "");
  auto log = ParseLog(res->out);
  int errors = 0;
  for (const auto& l : log) {
    if (l.msg != "Watcher error") continue;
    ++errors;
    EXPECT_EQ(l.level, "ERROR");
    EXPECT_FALSE(l.Attr("error").empty());
  }
  EXPECT_EQ(errors, 1) << "one overflow, one line";
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back().msg, "All uploads finished. Exiting.");
}

}  // namespace
}  // namespace vemra::e2e
