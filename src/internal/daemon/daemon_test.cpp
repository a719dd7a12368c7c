/*
 * Tests the routes that buildDirWatches makes and the threads that startUpload starts. A fake
 * uploader records each call together with the stack size and detach state of the thread it ran
 * on. A death test runs startUpload in a child process that is not allowed to make threads.
 */
#include "internal/daemon/daemon.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/logging/logger.h"

namespace vemra::daemon {
namespace {

using namespace std::chrono_literals;

// Records the upload calls and the thread each one ran on.
class FakeUploader : public uploader::Uploader {
 public:
  struct Call {
    std::string op, path, url, key;
    const context::Context* ctx;
    // Read from the calling thread's attributes; it stays 0 when they cannot be read.
    size_t stackSize;
    bool detached;
  };

  void UploadJSON(const context::Context& ctx, const std::string& path,
                  const std::string& url,
                  const std::string& key) const override {
    record("json", ctx, path, url, key);
  }
  void UploadPDF(const context::Context& ctx, const std::string& path,
                 const std::string& url,
                 const std::string& key) const override {
    record("pdf", ctx, path, url, key);
  }

  // Waits at most 10 s for n calls and returns false on timeout, so a lost upload fails the test
  // instead of hanging it.
  bool Await(size_t n) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  // pthread_getattr_np reports the attributes of the thread running the upload, which is the
  // thread startUpload created.
  void record(const char* op, const context::Context& ctx,
              const std::string& path, const std::string& url,
              const std::string& key) const {
    pthread_attr_t attr;
    size_t stack = 0;
    int detach = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_getdetachstate(&attr, &detach);
      pthread_attr_destroy(&attr);
    }
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(
        {op, path, url, key, &ctx, stack, detach == PTHREAD_CREATE_DETACHED});
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<Call> calls_;
};

// The key's blanks check that it is passed on unchanged. The doubled and trailing slashes in
// JsonDir check that cleanPath comes out as "/data/json".
validate::Config TestConfig(const std::string& pdfDir) {
  validate::Config cfg;
  cfg.ApiKey = " key with blanks ";
  cfg.ApiUrl = "http://api.example:8080";
  cfg.JsonDir = "/data//json/";
  cfg.PdfDir = pdfDir;
  return cfg;
}

TEST(BuildDirWatchesTest, RoutesInOrderWithTheirEndpointsAndOperations) {
  ::setenv("VEMRA_TEST_DEBOUNCE_MS", "20", 1);
  auto ctx = std::make_shared<context::Context>();
  auto up = std::make_shared<FakeUploader>();
  auto wg = std::make_shared<TaskGroup>();
  auto watches = buildDirWatches(ctx, TestConfig("/data/pdf"), up, wg);
  ::unsetenv("VEMRA_TEST_DEBOUNCE_MS");
  ASSERT_EQ(watches.size(), 2u);
  EXPECT_EQ(watches[0].cleanPath, "/data/json");
  EXPECT_EQ(watches[1].cleanPath, "/data/pdf");

  watches[0].debouncer->Handle({"/data/json/a.json", watcher::kCreate});
  // A .pdf name on the JSON route does not match its ".json" suffix and must start no upload.
  watches[0].debouncer->Handle(
      {"/data/json/b.pdf", watcher::kCreate});  // wrong route
  // An upper-case .PDF suffix and a write event are also accepted on the PDF route.
  watches[1].debouncer->Handle({"/data/pdf/E-1_x.PDF", watcher::kWrite});
  ASSERT_TRUE(up->Await(2));
  // The pause gives a wrongly routed upload time to show up before the calls are counted.
  std::this_thread::sleep_for(100ms);
  wg->Wait();
  auto calls = up->Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The two upload threads may finish in either order, so the calls are sorted by operation.
  std::sort(calls.begin(), calls.end(),
            [](const auto& a, const auto& b) { return a.op < b.op; });
  EXPECT_EQ(calls[0].op, "json");
  EXPECT_EQ(calls[0].path, "/data/json/a.json");
  EXPECT_EQ(calls[0].url, "http://api.example:8080/api/incident/generic");
  EXPECT_EQ(calls[1].op, "pdf");
  EXPECT_EQ(calls[1].path, "/data/pdf/E-1_x.PDF");
  EXPECT_EQ(calls[1].url, "http://api.example:8080/api/inicdent/pdf");
  for (const auto& c : calls) {
    EXPECT_EQ(c.key, " key with blanks ") << "the key as stored";
    EXPECT_EQ(c.ctx, ctx.get());
    EXPECT_TRUE(c.detached);
    // The stack must be at least the requested 256 KiB, and below 1 MiB, which rules out the
    // default.
    EXPECT_GE(c.stackSize, kUploadStackSize);
    EXPECT_LT(c.stackSize, 1024u * 1024u) << "not the 8 MiB default";
  }
  EXPECT_EQ(wg->Count(), 0u);
}

TEST(BuildDirWatchesTest, OnlyTheEmptyTextLeavesThePdfRouteOut) {
  auto ctx = std::make_shared<context::Context>();
  auto up = std::make_shared<FakeUploader>();
  auto wg = std::make_shared<TaskGroup>();
  EXPECT_EQ(buildDirWatches(ctx, TestConfig(""), up, wg).size(), 1u);
  // A single blank is not the empty text, so the PDF route stays, with cleanPath left as " ".
  auto blank = buildDirWatches(ctx, TestConfig(" "), up, wg);
  ASSERT_EQ(blank.size(), 2u);
  EXPECT_EQ(blank[1].cleanPath, " ");
}

TEST(StartUploadTest, AClosedGroupStartsNothing) {
  auto up = std::make_shared<FakeUploader>();
  auto r = std::make_shared<route>(route{
      TestConfig(""), "/x", &uploader::Uploader::UploadJSON,
      std::make_shared<context::Context>(), up, std::make_shared<TaskGroup>()});
  // On a closed group Add() fails, so startUpload returns before making a task or thread.
  r->wg->Close();
  startUpload(r, "/data/json/a.json");
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(up->Calls().empty());
  EXPECT_EQ(r->wg->Count(), 0u);
}

class StartUploadDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for the child instead of forking a process
  // that may already hold threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In a child process that may not make threads (an unprivileged user with
// no room under its process limit): the failure is logged with the file,
// the task is uncounted and the caller goes on.
void StartWithoutThreads() {
  auto up = std::make_shared<FakeUploader>();
  auto r = std::make_shared<route>(route{
      TestConfig(""), "/x", &uploader::Uploader::UploadJSON,
      std::make_shared<context::Context>(), up, std::make_shared<TaskGroup>()});
  logging::logger().SetFd(2);
  // Root is not held to RLIMIT_NPROC, so the child first drops to uid and gid 65534. Exit codes 20
  // to 23 name the step that went wrong.
  if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
    std::_Exit(20);
  struct rlimit none = {0, 0};
  // A zero process limit makes pthread_create fail with EAGAIN, which errno text renders as
  // "resource temporarily unavailable".
  if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(21);
  startUpload(r, "/data/json/a b.json");
  if (r->wg->Count() != 0) std::_Exit(22);
  // _Exit skips destructors and exit handlers, so the exit code reports only what the checks
  // found.
  std::_Exit(up->Calls().empty() ? 0 : 23);
}

TEST_F(StartUploadDeathTest, AThreadThatCannotStartIsLoggedAndUncounted) {
  // The child's stderr must contain the ERROR line with the quoted file name and the reason.
  EXPECT_EXIT(
      StartWithoutThreads(), ::testing::ExitedWithCode(0),
      "level=ERROR msg=\"Failed to start upload\" file=\"/data/json/a b.json\" "
      "error=\"start upload thread: resource temporarily unavailable\"\n");
}

}  // namespace
}  // namespace vemra::daemon
