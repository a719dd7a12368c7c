/*
 * Tests the written form of the record byte for byte, then persistConfig against a temporary root.
 * That root is selected through VEMRA_TEST_ROOT and restored after each test. Last,
 * createConfigDirs is checked to make what it can and skip what it cannot.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "e2e/harness.h"

namespace vemra::config {
namespace {

using e2e::ReadFile;
using e2e::TempDir;

TEST(EncodeConfigTest, WrittenFormByteForByte) {
  // The initialiser follows the field order ApiKey, ApiUrl, PdfDir, JsonDir, QuarantineDir, which
  // differs from the key order of the output.
  validate::Config cfg{"k\"e\\y<&>", "https://h:1", "", "/data/j\xc3\xa9son",
                       "/q\n\t\x01\xe2\x80\xa8\xe2\x80\xa9\xff"};
  EXPECT_EQ(EncodeConfig(cfg),
            "{\n"
            "  \"api_key\": \"k\\\"e\\\\y\\u003c\\u0026\\u003e\",\n"
            "  \"api_url\": \"https://h:1\",\n"
            "  \"pdf_dir\": \"\",\n"
            "  \"json_dir\": \"/data/j\xc3\xa9son\",\n"
            "  \"quarantine_dir\": \"/q\\n\\t\\u0001\\u2028\\u2029\\ufffd\"\n"
            "}");
}

class PersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The etc directory must exist because persistConfig creates the file but not its directory.
    std::filesystem::create_directories(root_ / "etc");
    const char* old = std::getenv("VEMRA_TEST_ROOT");
    // The previous value is kept so TearDown can restore or unset it, and later tests see the
    // original environment.
    if (old != nullptr) oldRoot_ = old;
    ::setenv("VEMRA_TEST_ROOT", root_.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldRoot_) {
      ::setenv("VEMRA_TEST_ROOT", oldRoot_->c_str(), 1);
    } else {
      ::unsetenv("VEMRA_TEST_ROOT");
    }
  }
  std::string Path() const { return root_ / "etc/quovex-vemra-connect.json"; }
  mode_t Mode() const {
    struct stat st {};
    ::stat(Path().c_str(), &st);
    // Keeps the permission bits and the setuid, setgid and sticky bits, and drops the file-type
    // bits.
    return st.st_mode & 07777;
  }

  TempDir root_;
  std::optional<std::string> oldRoot_;
};

TEST_F(PersistTest, CreatesWith0600AndRoundTrips) {
  validate::Config cfg{"key", "http://h", "/p", "/j", ""};
  ASSERT_FALSE(persistConfig(cfg));
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(ReadFile(Path()), EncodeConfig(cfg));
  errors::Result<validate::Config> back = validate::LoadConfig();
  ASSERT_TRUE(back.ok()) << back.err().Text();
  EXPECT_EQ(back.value().ApiKey, "key");
  EXPECT_EQ(back.value().JsonDir, "/j");
}

TEST_F(PersistTest, OverwriteTruncatesAndKeepsMode) {
  // The 4000-byte old content is longer than the new record, so a missing truncate would leave
  // trailing blanks.
  e2e::WriteFile(Path(), std::string(4000, ' '), 0640);
  ::chmod(Path().c_str(), 0640);
  validate::Config cfg{"k", "http://h", "", "/j", ""};
  ASSERT_FALSE(persistConfig(cfg));
  EXPECT_EQ(ReadFile(Path()), EncodeConfig(cfg));
  EXPECT_EQ(Mode(), 0640u);
}

TEST_F(PersistTest, OpenErrorNamesThePath) {
  // Removing the empty etc directory makes open() fail with ENOENT.
  std::filesystem::remove(root_ / "etc");
  errors::Error err = persistConfig({});
  EXPECT_EQ(err.Text(), "open " + Path() + ": no such file or directory");
}

TEST(CreateConfigDirsTest, CreatesSetDirectoriesIgnoresErrors) {
  TempDir tmp;
  e2e::WriteFile(tmp / "file", "x");
  // The PDF path lies under a regular file and cannot be created; the JSON and quarantine
  // directories must still appear.
  createConfigDirs({"", "", tmp / "file/pdf", tmp / "a/json", tmp / "q/r"});
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/json"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "q/r"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "file/pdf"));
}

}  // namespace
}  // namespace vemra::config
