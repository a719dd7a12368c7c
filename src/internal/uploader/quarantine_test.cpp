/*
 * Tests copyToQuarantine on real temporary directories. LogCapture catches the process-wide
 * logger, so each outcome is checked as exact log lines with the time field stripped, together
 * with the files left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "internal/uploader/http_uploader.h"
#include "internal/uploader/test_support.h"

namespace vemra::uploader {
namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;
using testing::LogCapture;

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

TEST(QuarantineTest, DisabledOnlyLogs) {
  TempDir dir;
  WriteFile(dir / "a.json", "{}");
  LogCapture log;
  // An empty quarantine directory as the first constructor argument disables the quarantine; the
  // file is only logged and keeps its content.
  HTTPUploader("", {}).copyToQuarantine(dir / "a.json");
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"level=INFO msg=\"Quarantine disabled, "
                                     "keeping failed file in original "
                                     "directory\" file=" +
                                     (dir / "a.json") +
                                     " status=failed_not_quarantined"});
  EXPECT_EQ(ReadFile(dir / "a.json"), "{}");
}

TEST(QuarantineTest, CreatesMissingDirectoriesAndCleansTheDestination) {
  TempDir dir;
  WriteFile(dir / "a.json", "{\"casenumber\":1}");
  LogCapture log;
  // Trailing separators and a "." element: the destination is still clean.
  HTTPUploader(dir / "var/./q//", {}).copyToQuarantine(dir / "a.json");
  const std::string dest = dir / "var/q/a.json";
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{
                "level=INFO msg=\"Copied failed file to quarantine\" file=" +
                (dir / "a.json") + " dest=" + dest +
                " status=failed_quarantined_copy"});
  EXPECT_EQ(ReadFile(dest), "{\"casenumber\":1}");
  EXPECT_EQ(ReadFile(dir / "a.json"), "{\"casenumber\":1}")
      << "the failed file stays";
}

TEST(QuarantineTest, LaterFailureOverwritesEarlierCopy) {
  TempDir dir;
  HTTPUploader u(dir / "q", {});
  LogCapture log;
  WriteFile(dir / "a.json", "first version, longer");
  u.copyToQuarantine(dir / "a.json");
  // The second content is shorter, so the later copy must truncate the destination rather than
  // write over its start.
  WriteFile(dir / "a.json", "second");
  u.copyToQuarantine(dir / "a.json");
  EXPECT_EQ(ReadFile(dir / "q/a.json"), "second");
  // An empty source still yields an existing, empty quarantine file.
  WriteFile(dir / "empty.pdf", "");
  u.copyToQuarantine(dir / "empty.pdf");
  EXPECT_TRUE(Exists(dir / "q/empty.pdf"));
  EXPECT_EQ(ReadFile(dir / "q/empty.pdf"), "");
}

TEST(QuarantineTest, DirectoryThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "a.json", "{}");
  WriteFile(dir / "plain", "a file where a directory should be");
  LogCapture log;
  // A regular file stands where a directory must go, so directory creation fails. The error names
  // that component, and no copy follows the single error line.
  HTTPUploader(dir / "plain/q", {}).copyToQuarantine(dir / "a.json");
  EXPECT_EQ(
      log.Lines(),
      std::vector<std::string>{
          "level=ERROR msg=\"Failed to create quarantine directory\" dir=" +
          (dir / "plain/q") + " error=\"mkdir " + (dir / "plain") +
          ": not a directory\""});
}

TEST(QuarantineTest, VanishedSourceCreatesNothing) {
  TempDir dir;
  LogCapture log;
  // The missing source passes directory creation and fails at the copy's open, leaving no
  // destination file.
  HTTPUploader(dir / "q", {}).copyToQuarantine(dir / "gone.json");
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{
                "level=ERROR msg=\"Failed to copy file to quarantine\" file=" +
                (dir / "gone.json") + " dest=" + (dir / "q/gone.json") +
                " error=\"open " + (dir / "gone.json") +
                ": no such file or directory\""});
  EXPECT_FALSE(Exists(dir / "q/gone.json"));
}

// The quarantine directory is the watched directory under another name: the
// copy would truncate the failed file itself.
TEST(QuarantineTest, RefusesToOverwriteTheFailedFileItself) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "json").c_str(), 0755), 0);
  // q is a symlink to json, so the destination path names the source file itself. CopyFile reports
  // this instead of truncating it, and the final check confirms the content is intact.
  ASSERT_EQ(::symlink((dir / "json").c_str(), (dir / "q").c_str()), 0);
  const std::string content = "{\"casenumber\":\"E-1\"}";
  WriteFile(dir / "json/a.json", content);
  LogCapture log;
  HTTPUploader(dir / "q", {}).copyToQuarantine(dir / "json/a.json");
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{
                "level=ERROR msg=\"Failed to copy file to quarantine\" file=" +
                (dir / "json/a.json") + " dest=" + (dir / "q/a.json") +
                " error=\"refusing to copy " + (dir / "json/a.json") +
                " onto itself (" + (dir / "q/a.json") + ")\""});
  EXPECT_EQ(ReadFile(dir / "json/a.json"), content);
}

}  // namespace
}  // namespace vemra::uploader
