/*
 * Tests the logger's value quoting, line layout and time zone offsets. A further test has four
 * threads log long lines into a pipe while a reader drains it, then checks that every line arrived
 * whole and in order of fields.
 */
#include "internal/logging/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace vemra::logging {
namespace {

TEST(LoggerTest, QuoteValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"/data/json/a.json", "/data/json/a.json"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\slash"},  // a backslash alone needs no quotes
      {"tab\there", "\"tab\\there\""},
      {"line\nfeed", "\"line\\nfeed\""},
      {"cr\r", "\"cr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bell\a", "\"bell\\a\""},
      {"bad\xff", "\"bad\\xff\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},           // printable non-ASCII stays bare
      {"nb\xc2\xa0sp", "\"nb\\u00a0sp\""},      // U+00A0 is white space
      {"zw\xe2\x80\x8bj", "\"zw\\u200bj\""},    // zero-width space: not printable
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // a tag character
      {"Shutdown signal received. Gracefully shutting down...",
       "\"Shutdown signal received. Gracefully shutting down...\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(QuoteValue(in), want) << in;
}

TEST(LoggerTest, LineFormat) {
  // Setting TZ to UTC makes FormatTime end in "Z" whatever the machine's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  struct timespec t = {1714558500, 123456789};  // 2024-05-01T10:15:00.123Z
  Attr attrs[] = {{"file", "/d/a b.json"}, {"attempt", 3}, {"dir", "/x"}};
  EXPECT_EQ(FormatLine(t, Level::kWarn, "Upload attempt failed", attrs, 3),
            "time=2024-05-01T10:15:00.123Z level=WARN msg=\"Upload attempt failed\" "
            "file=\"/d/a b.json\" attempt=3 dir=/x\n");
  // With this rule, the instant falls in summer time, so the offset is +02:00 and the clock reads
  // two hours later.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(FormatTime(t), "2024-05-01T12:15:00.123+02:00");
  // TZ is restored so that later tests in the process see UTC.
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(LoggerTest, LevelFilterAndWholeLinesFromManyThreads) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Logger log(fds[1], Level::kInfo);
  // This is logged before the reader starts and must not appear, which checks the kInfo filter.
  log.Debug("hidden");
  std::thread reader;
  std::string got;
  // The reader drains the pipe concurrently, so writers never block on a full pipe.
  reader = std::thread([&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  const std::string big(10000, 'x');  // longer than the pipe's atomic size
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) log.Info("m", {{"v", big}});
    });
  }
  for (auto& w : writers) w.join();
  // Closing the write end gives the reader end-of-file, which ends its loop.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  size_t lines = 0, pos = 0;
  while ((pos = got.find('\n', pos)) != std::string::npos) ++lines, ++pos;
  // Four writers times 50 records gives 200 lines.
  EXPECT_EQ(lines, 200u);
  EXPECT_EQ(got.find("hidden"), std::string::npos);
  const std::string tail = " level=INFO msg=m v=" + big + "\n";
  size_t start = 0;
  while (start < got.size()) {
    size_t end = got.find('\n', start);
    std::string line = got.substr(start, end + 1 - start);
    // Everything after the first space must match exactly. The time field is skipped because it
    // varies, and any interleaving would break the match.
    EXPECT_EQ(line.substr(line.find(' ')), tail);
    start = end + 1;
  }
}

}  // namespace
}  // namespace vemra::logging
