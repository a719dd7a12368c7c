/*
 * Tests fileExtension over a table of paths and extensionFilter over letter-case variants, calling
 * the filter directly. Also tests newDirWatch: its path cleaning, and that its debouncer hands on
 * only the matching file, unchanged.
 */
#include "internal/debouncer/dir_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/debouncer/log_capture_for_test.h"

namespace vemra::debouncer {
namespace {

using namespace std::chrono_literals;

// The extension runs to the end of the element, so "/d/x.json~" gives ".json~" and "/d/x." gives
// ".".
TEST(DirWatchTest, ExtensionComesFromTheLastElementOnly) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"/d/x.json", ".json"},
      {"/d/x.json.tmp", ".tmp"},
      {"/d/x", ""},
      {"/d/x.", "."},
      {"/d/.json", ".json"},
      {"/d.json/x", ""},
      {"x.pdf", ".pdf"},
      {"", ""},
      {"/d/x.json~", ".json~"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExtension(c.path), c.ext) << c.path;
}

TEST(DirWatchTest, FilterPassesTheRouteExtensionInAnyLetterCase) {
  const struct {
    const char* ext;
    const char* path;
    bool passes;
  } cases[] = {
      {".json", "/in/x.json", true},
      {".json", "/in/X.JSON", true},
      {".json", "/in/x.Json", true},
      {".json", "/in/.json", true},
      {".json", "/in/x.json.tmp", false},
      {".json", "/in/x", false},
      {".json", "/in/x.", false},
      {".json", "/in/x.json~", false},
      {".json", "/in/a.json/sub", false},
      {".pdf", "/in/scan.PDF", true},
      {".pdf", "/in/scan.json", false},
      {".json", "/in/x.\xEF\xBC\xAA\x73on", false},
  };
  for (const auto& c : cases) {
    // A fresh capture per case keeps one case's log lines out of the next case's check.
    testing::LogCapture log;
    std::vector<std::string> passed;
    Handler filter = extensionFilter(
        c.ext, [&](const std::string& p) { passed.push_back(p); });
    // With no debouncer involved the call is synchronous, so passed is final once it returns.
    filter(c.path);
    EXPECT_EQ(passed.size(), c.passes ? 1u : 0u) << c.path;
    if (c.passes) {
      EXPECT_EQ(passed[0], c.path) << "handed on unchanged";
    }
    // The rejection line is DEBUG, below the logger's minimum level.
    EXPECT_EQ(log.Text(), "") << c.path;
  }
}

// The variable is set only around newDirWatch, because settings::DebounceDuration() is read once
// there and the debouncer keeps that delay.
TEST(DirWatchTest, NewDirWatchCleansThePathAndDebouncesWithTheSetting) {
  ::setenv("VEMRA_TEST_DEBOUNCE_MS", "40", 1);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;
  dirWatch w =
      newDirWatch("/data//json/./in/", ".json", [&](const std::string& p) {
        std::lock_guard<std::mutex> lock(mu);
        got.push_back(p);
        cv.notify_all();
      });
  ::unsetenv("VEMRA_TEST_DEBOUNCE_MS");
  // The doubled slash, the "." element and the trailing slash are all removed.
  EXPECT_EQ(w.cleanPath, "/data/json/in");
  // a.txt is rejected by the ".json" filter after its delay; B.JSON passes and is handed on with
  // its case kept.
  w.debouncer->Handle({"/data/json/in/a.txt", watcher::kCreate});
  w.debouncer->Handle({"/data/json/in/B.JSON", watcher::kCreate});
  std::unique_lock<std::mutex> lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !got.empty(); }));
  lock.unlock();
  // Waiting well past the delay gives a.txt's timer time to fire, so a wrongly passed file would
  // show up as a second entry.
  std::this_thread::sleep_for(100ms);
  lock.lock();
  EXPECT_EQ(got, std::vector<std::string>{"/data/json/in/B.JSON"});
}

}  // namespace
}  // namespace vemra::debouncer
