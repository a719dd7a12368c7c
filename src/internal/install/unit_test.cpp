/*
 * Checks the exact systemd unit text, and how WriteUnitFile creates a file, rewrites an existing
 * one and reports failures, all inside a scratch directory, comparing file modes through ModeOf.
 */
#include "internal/install/unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/harness.h"

namespace vemra::install {
namespace {

using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;

// Returns the permission bits of path, including setuid, setgid and sticky, with the file type
// masked off. It returns 0 when stat fails, which matches none of the modes these tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(UnitTest, TextIsExact) {
  EXPECT_EQ(UnitText("/usr/local/bin/vemra-connect"),
            "[Unit]\n"
            "Description=vemra-connect File Listener\n"
            "After=network.target\n"
            "\n"
            "[Service]\n"
            "ExecStart=/usr/local/bin/vemra-connect daemon\n"
            "Restart=always\n"
            "User=root\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(UnitTest, NewFileIsWorldReadableWhateverTheUmask) {
  TempDir dir;
  std::string path = dir / "vemra-connect.service";
  // A umask of 077 would strip the group and other read bits from a plain create, so seeing 0644
  // afterwards shows that the mode is set explicitly. The old umask is restored before any
  // assertion can return.
  mode_t old = ::umask(077);
  errors::Error err = WriteUnitFile(path, "abc\n");
  ::umask(old);
  ASSERT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(ReadFile(path), "abc\n");
  EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(UnitTest, ExistingFileIsRewrittenAndKeepsItsMode) {
  TempDir dir;
  std::string path = dir / "vemra-connect.service";
  // The 5000 bytes are far longer than the new text, so leftover bytes would show if the file were
  // not truncated.
  WriteFile(path, std::string(5000, 'x'), 0600);
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(WriteUnitFile(path, "short\n").ok());
  EXPECT_EQ(ReadFile(path), "short\n");
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(UnitTest, FailureNamesOperationPathAndReason) {
  TempDir dir;
  std::string path = dir / "missing/vemra-connect.service";
  EXPECT_EQ(WriteUnitFile(path, "x").Text(),
            "open " + path + ": no such file or directory");
  // A directory in the way of the file.
  std::string blocked = dir / "blocked";
  ::mkdir(blocked.c_str(), 0755);
  EXPECT_EQ(WriteUnitFile(blocked, "x").Text(),
            "open " + blocked + ": is a directory");
}

}  // namespace
}  // namespace vemra::install
