#include "internal/validate/config.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness.h"

namespace vemra::validate {
namespace {

using e2e::TempDir;
using e2e::WriteFile;

// Points the settings of the test build at a private root for one test.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "etc");
    const char* old = std::getenv("VEMRA_TEST_ROOT");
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
  std::string ConfigPath() const {
    return root_ / "etc/quovex-vemra-connect.json";
  }
  void Write(const std::string& text) { WriteFile(ConfigPath(), text, 0600); }

  TempDir root_;
  std::optional<std::string> oldRoot_;
};

bool SameRecord(const Config& a, const Config& b) {
  return a.ApiKey == b.ApiKey && a.ApiUrl == b.ApiUrl && a.PdfDir == b.PdfDir &&
         a.JsonDir == b.JsonDir && a.QuarantineDir == b.QuarantineDir;
}

TEST_F(ConfigFileTest, LoadsAndNormalises) {
  Write(R"({
  "api_key": " k ",
  "api_url": "HTTPS://User:pw@Api.Example.com:8443/base/?q#f",
  "pdf_dir": "/data/pdf",
  "json_dir": "/data/json",
  "quarantine_dir": ""
})");
  errors::Result<Config> got = LoadConfig();
  ASSERT_TRUE(got.ok()) << got.err().Text();
  EXPECT_TRUE(SameRecord(got.value(), {" k ", "https://Api.Example.com:8443",
                                       "/data/pdf", "/data/json", ""}));
}

TEST_F(ConfigFileTest, ReadFormMatchingRules) {
  // Keys in any letter case (Unicode simple folding: KELVIN SIGN is a "k",
  // LONG S an "s"), the last occurrence wins, an exact match is preferred
  // over a folded one, null leaves a field alone, unknown keys are ignored.
  Write(
      "\n{ \"API_URL\": \"http://first\", \"Api_Url\": \"http://second\","
      "  \"api_\xe2\x84\xaa"
      "ey\": \"kelvin\","
      "  \"j\xc5\xbfon_dir\": \"/j\", \"JSON_DIR\": null,"
      "  \"pdf_dir\": \"/p\", \"pdf_dir\": null,"
      "  \"api_key_x\": \"no\", \"quarantine\": \"no\", \"extra\": {\"a\": [1, "
      "2]} }\n");
  errors::Result<Config> got = LoadConfig();
  ASSERT_TRUE(got.ok()) << got.err().Text();
  EXPECT_TRUE(
      SameRecord(got.value(), {"kelvin", "http://second", "/p", "/j", ""}));
}

TEST_F(ConfigFileTest, WrongTypeKeepsTheOtherMembers) {
  Write(R"({"api_key": 12, "api_url": "http://h/x", "pdf_dir": true,
            "json_dir": "/j", "quarantine_dir": ["q"], "API_KEY": "later"})");
  errors::Result<Config> got = LoadConfig();
  ASSERT_FALSE(got.ok());
  // The first fault is reported; decoding went on, and the address is left
  // as stored because normalisation never ran.
  EXPECT_EQ(got.err().Text(),
            "json: cannot unmarshal number into configuration field "
            "\"api_key\" of type string");
  EXPECT_TRUE(SameRecord(got.value(), {"later", "http://h/x", "", "/j", ""}));
}

TEST_F(ConfigFileTest, TopLevelValues) {
  const std::pair<const char*, const char*> failing[] = {
      {"[]", "json: cannot unmarshal array into the configuration object"},
      {"\"text\"",
       "json: cannot unmarshal string into the configuration object"},
      {"42", "json: cannot unmarshal number into the configuration object"},
      {"true", "json: cannot unmarshal bool into the configuration object"},
  };
  for (const auto& [text, want] : failing) {
    Write(text);
    errors::Result<Config> got = LoadConfig();
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.err().Text(), want) << text;
    EXPECT_TRUE(SameRecord(got.value(), {})) << text;
  }
  // A null document sets nothing and is no decoding error; the empty
  // address then fails normalisation like a missing one.
  Write("null");
  errors::Result<Config> got = LoadConfig();
  EXPECT_EQ(got.err().Text(),
            "api_url is invalid: scheme must be http or https");
  EXPECT_TRUE(SameRecord(got.value(), {}));
}

TEST_F(ConfigFileTest, MalformedJSONSetsNothing) {
  const std::string good =
      R"({"api_key": "k", "api_url": "http://h", "json_dir": "/j"})";
  for (const std::string& text :
       {std::string(), std::string("  \n"), good.substr(0, good.size() - 1),
        good + " {}", std::string("{\"api_key\": \"k\",}")}) {
    Write(text);
    errors::Result<Config> got = LoadConfig();
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_FALSE(got.err().Text().empty());
    EXPECT_TRUE(SameRecord(got.value(), {})) << text;
    // The decoder's own error, not one of the configuration's.
    EXPECT_EQ(got.err().Text().find("api_url"), std::string::npos)
        << got.err().Text();
    EXPECT_EQ(got.err().Text().find("unmarshal"), std::string::npos)
        << got.err().Text();
  }
}

TEST_F(ConfigFileTest, UnusableAddressIsKeptAsStored) {
  for (const auto& [text, url, want] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {R"({"api_key": "k", "api_url": "ftp://h/x"})", "ftp://h/x",
            "api_url is invalid: scheme must be http or https"},
           {R"({"api_key": "k"})", "",
            "api_url is invalid: scheme must be http or https"},
           {R"({"api_url": "http:/x"})", "http:/x",
            "api_url is invalid: host is missing"},
       }) {
    Write(text);
    errors::Result<Config> got = LoadConfig();
    EXPECT_EQ(got.err().Text(), want) << text;
    EXPECT_EQ(got.value().ApiUrl, url);
  }
}

TEST_F(ConfigFileTest, ReadFailuresNameThePath) {
  errors::Result<Config> got = LoadConfig();
  EXPECT_EQ(got.err().Text(),
            "open " + ConfigPath() + ": no such file or directory");
  EXPECT_EQ(got.err().Errno(), ENOENT);
  EXPECT_TRUE(SameRecord(got.value(), {}));

  std::filesystem::create_directory(ConfigPath());
  got = LoadConfig();
  EXPECT_EQ(got.err().Text(), "read " + ConfigPath() + ": is a directory");
}

TEST(NormalizeConfigTest, WrapsTheCauseAndLeavesTheRecord) {
  Config cfg{"k", "ftp://x", "p", "j", "q"};
  errors::Error err = NormalizeConfig(cfg);
  EXPECT_EQ(err.Text(), "api_url is invalid: scheme must be http or https");
  EXPECT_TRUE(err.Cause());
  EXPECT_EQ(cfg.ApiUrl, "ftp://x");
  cfg.ApiUrl = " HTTP://h:1/x ";
  EXPECT_FALSE(NormalizeConfig(cfg));
  EXPECT_TRUE(SameRecord(cfg, {"k", "http://h:1", "p", "j", "q"}));
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

class ValidateConfigTest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& rel) const { return tmp_ / rel; }
  TempDir tmp_;
};

TEST_F(ValidateConfigTest, ValidRecordLeavesNoProbe) {
  Config cfg{"key", "https://h", Dir("pdf"), Dir("a/b/json"), Dir("q") + "/"};
  EXPECT_FALSE(ValidateConfig(cfg)) << ValidateConfig(cfg).Text();
  for (const char* d : {"pdf", "a/b/json", "q"}) {
    struct stat st {};
    ASSERT_EQ(::stat(Dir(d).c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(Entries(Dir(d)).empty()) << d;
  }
}

TEST_F(ValidateConfigTest, ProblemsInOrder) {
  const std::string j = Dir("json");
  struct Case {
    Config cfg;
    std::string want;
  } cases[] = {
      {{"", "https://h", "", "", ""},
       "invalid configuration: api_key must not be empty; json_dir must not be "
       "empty"},
      {{" \t", " ", "", "\xc2\xa0", ""},
       "invalid configuration: api_key must not be empty; api_url must not be "
       "empty; "
       "json_dir must not be empty"},
      {{"k", "ftp://h", "", j, ""},
       "invalid configuration: api_url is invalid: scheme must be http or "
       "https"},
      {{"k", "http://h", j + "//", Dir("./json/"), ""},
       "invalid configuration: pdf_dir and json_dir must be different "
       "directories"},
      {{"k", "http://h", Dir("x/../json"), j, j + "/."},
       "invalid configuration: pdf_dir and json_dir must be different "
       "directories; "
       "quarantine_dir must not be the same as pdf_dir or json_dir"},
      {{"k", "http://h", Dir("pdf"), j, Dir("pdf/")},
       "invalid configuration: quarantine_dir must not be the same as pdf_dir "
       "or json_dir"},
      // An empty JSON directory cleans to ".", so does a quarantine of ".".
      {{"k", "http://h", "", "", "."},
       "invalid configuration: json_dir must not be empty; "
       "quarantine_dir must not be the same as pdf_dir or json_dir"},
      {{"k", "http://h", Dir("JSON"), j, ""}, ""},
  };
  // Relative paths ("." above) are probed in the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.path());
  for (const auto& c : cases) {
    errors::Error err = ValidateConfig(c.cfg);
    EXPECT_EQ(err.Text(), c.want);
    EXPECT_FALSE(err.Cause());
  }
  std::filesystem::current_path(cwd);
  // The same directory twice is still probed (and left clean).
  EXPECT_TRUE(Entries(j).empty());
}

TEST_F(ValidateConfigTest, UnwritableDirectoriesAreReportedPerKey) {
  WriteFile(Dir("file"), "x");
  Config cfg{"", "https://h", Dir("file/pdf"), Dir("new/json"), Dir("file/q")};
  errors::Error err = ValidateConfig(cfg);
  EXPECT_EQ(
      err.Text(),
      "invalid configuration: api_key must not be empty; "
      "pdf_dir is not writable: directory could not be created/found: mkdir " +
          Dir("file") +
          ": not a directory; "
          "quarantine_dir is not writable: directory could not be "
          "created/found: mkdir " +
          Dir("file") + ": not a directory");
  // Validation goes on after a problem: the JSON directory was created.
  EXPECT_TRUE(std::filesystem::is_directory(Dir("new/json")));
}

TEST(ValidateWritableDirTest, CreationErrorIsTheCause) {
  TempDir tmp;
  WriteFile(tmp / "f", "x");
  errors::Error err = validateWritableDir(tmp / "f");
  EXPECT_EQ(err.Text(), "directory could not be created/found: mkdir " +
                            (tmp / "f") + ": not a directory");
  EXPECT_EQ(err.Errno(), ENOTDIR);
  err = validateWritableDir("");
  EXPECT_EQ(
      err.Text(),
      "directory could not be created/found: mkdir: no such file or directory");
}

// Runs validateWritableDir(path) as the unprivileged user "nobody" in a
// child process (root may write everywhere) and returns the error text.
std::string ValidateAsNobody(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string text = validateWritableDir(path).Text();
    ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return text;
}

TEST(ValidateWritableDirTest, UnwritableDirectoryNamesTheProbe) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to switch to an unprivileged user";
  TempDir tmp;
  std::filesystem::create_directory(tmp / "ro");
  ::chmod((tmp / "ro").c_str(), 0755);  // owned by root: nobody may not write
  std::string text = ValidateAsNobody(tmp / "ro");
  const std::string prefix =
      "open " + (tmp / "ro") + "/.vemra-connect-write-test-";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(
      text.substr(text.size() - std::string(": permission denied").size()),
      ": permission denied");
  // Writable for that user: no error and no probe left behind.
  ::chmod((tmp / "ro").c_str(), 0777);
  EXPECT_EQ(ValidateAsNobody(tmp / "ro"), "");
  EXPECT_TRUE(Entries(tmp / "ro").empty());
}

TEST(ValidateWritableDirTest, SymlinkToDirectoryAndExistingFilesKept) {
  TempDir tmp;
  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  WriteFile(tmp / "real/keep.json", "{}");
  EXPECT_FALSE(validateWritableDir(tmp / "link"));
  EXPECT_FALSE(validateWritableDir(tmp / "real/"));
  EXPECT_EQ(Entries(tmp / "real"), std::vector<std::string>{"keep.json"});
}

}  // namespace
}  // namespace vemra::validate
