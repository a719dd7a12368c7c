/*
 * Runs CopyFile on real files in a TempDir. It checks the content and mode of a new or overwritten
 * destination, the empty source, the error texts, and the refusal to copy a file onto itself under
 * any name.
 */
#include "internal/helper/copy_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"

namespace vemra::helper {
namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Masks st_mode down to the permission bits, dropping the file-type bits.
  return st.st_mode & 07777;
}

TEST(CopyFileTest, CopiesEveryByteAndCreatesWith0644) {
  TempDir dir;
  std::string data;
  // 300000 bytes exceed the 64 KiB buffer, so the copy needs five reads with data. i*7%256 covers
  // every byte value, including zero.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7 % 256);
  WriteFile(dir / "src", data, 0600);
  // Fixes the umask at 022 so that mode 0644 comes through unchanged; it is restored right after.
  mode_t old = ::umask(022);
  errors::Error err = CopyFile(dir / "src", dir / "dst");
  ::umask(old);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadFile(dir / "dst"), data);
  EXPECT_EQ(ModeOf(dir / "dst"), 0644u);
}

TEST(CopyFileTest, OverwritesAnExistingFileAndKeepsItsMode) {
  TempDir dir;
  WriteFile(dir / "src", "short");
  WriteFile(dir / "dst", "a much longer earlier content", 0600);
  ASSERT_FALSE(CopyFile(dir / "src", dir / "dst"));
  EXPECT_EQ(ReadFile(dir / "dst"), "short");
  EXPECT_EQ(ModeOf(dir / "dst"), 0600u);
}

TEST(CopyFileTest, EmptySourceGivesEmptyDestination) {
  TempDir dir;
  WriteFile(dir / "src", "");
  ASSERT_FALSE(CopyFile(dir / "src", dir / "dst"));
  EXPECT_EQ(::access((dir / "dst").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFile(dir / "dst"), "");
}

TEST(CopyFileTest, ErrorsNameThePathAndReason) {
  TempDir dir;
  WriteFile(dir / "src", "x");
  errors::Error err = CopyFile(dir / "missing", dir / "dst");
  EXPECT_EQ(err.Text(),
            "open " + (dir / "missing") + ": no such file or directory");
  EXPECT_NE(::access((dir / "dst").c_str(), F_OK), 0)
      << "destination made for a missing source";

  err = CopyFile(dir / "src", dir / "no/such/dir/dst");
  EXPECT_EQ(err.Text(), "open " + (dir / "no/such/dir/dst") +
                            ": no such file or directory");

  // Opening a directory read-only succeeds, so the failure is reported by read, with "is a
  // directory".
  err = CopyFile(dir.path(), dir / "dst");
  EXPECT_EQ(err.Text(), "read " + dir.path() + ": is a directory");
}

TEST(CopyFileTest, RefusesToCopyAFileOntoItself) {
  TempDir dir;
  const std::string content = "the only copy of an incident";
  WriteFile(dir / "a.json", content);
  ASSERT_EQ(::mkdir((dir / "q").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "a.json").c_str(), (dir / "q/link.json").c_str()),
            0);
  ASSERT_EQ(::link((dir / "a.json").c_str(), (dir / "q/hard.json").c_str()), 0);

  // Each name reaches the same inode: the path itself, a symbolic link, a hard link and a path
  // through "..". stat follows the link, so device and inode match every time.
  for (const std::string& dst : {dir / "a.json", dir / "q/link.json",
                                 dir / "q/hard.json", dir / "q/../a.json"}) {
    errors::Error err = CopyFile(dir / "a.json", dst);
    EXPECT_EQ(err.Text(), "refusing to copy " + (dir / "a.json") +
                              " onto itself (" + dst + ")");
    EXPECT_EQ(ReadFile(dir / "a.json"), content) << dst;
  }
}

}  // namespace
}  // namespace vemra::helper
