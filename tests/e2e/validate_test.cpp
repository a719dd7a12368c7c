// The `validate` command of the test variant, run in a private root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vemra::e2e {
namespace {

constexpr char kKey[] = "vk-7d1c0ffee-SECRET";
constexpr uid_t kNobody = 65534;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Builds the JSON text of a configuration by plain concatenation, so every field, including an
// empty pdf_dir or quarantine_dir, is written as a string. Values are not escaped: a C++ " \\t"
// reaches the parser as the JSON escape \t, so the key is a space and a tab.
std::string ConfigText(const std::string& url, const std::string& json,
                       const std::string& pdf = "",
                       const std::string& quarantine = "",
                       const std::string& key = kKey) {
  return "{\n  \"api_key\": " + Quoted(key) +
         ",\n  \"api_url\": " + Quoted(url) +
         ",\n  \"pdf_dir\": " + Quoted(pdf) +
         ",\n  \"json_dir\": " + Quoted(json) +
         ",\n  \"quarantine_dir\": " + Quoted(quarantine) + "\n}";
}

// Lists the names in a directory in iteration order. The tests only check the list for emptiness.
// The directory must exist, or the iterator throws.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// Each test gets its own private root, holding the configuration, and its own temporary data
// directory. Paths for the configured directories are built under data_.
class ValidateCommandTest : public ::testing::Test {
 protected:
  // Runs `validate` and checks what holds for every run: nothing on
  // standard error and the API key nowhere.
  RunResult Validate(RunOptions opts = {}) {
    // Every run goes through ExecIn with root_, so the binary reads the configuration written by
    // root_.WriteConfig.
    RunResult r = ExecIn(root_, {"validate"}, std::move(opts));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find(kKey), std::string::npos) << r.out;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  PrivateRoot root_;
  TempDir data_;
};

TEST_F(ValidateCommandTest, ValidConfigurationCreatesDirectories) {
  // The scheme is given in upper case and is still accepted. Validation itself must create all
  // three directories.
  root_.WriteConfig(ConfigText("HTTPS://api.example.com/x", data_ / "in/json",
                               data_ / "in/pdf", data_ / "quarantine"));
  RunResult r = Validate();
  EXPECT_EQ(r.out, "Configuration is valid.\n");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* d : {"in/json", "in/pdf", "quarantine"}) {
    ASSERT_TRUE(std::filesystem::is_directory(data_ / d)) << d;
    // The directories must be empty, so any write probe made inside them has been removed.
    EXPECT_TRUE(Entries(data_ / d).empty()) << d;
  }
  // Positional arguments are ignored.
  r = ExecIn(root_, {"validate", "extra", "words"});
  EXPECT_EQ(r.out, "Configuration is valid.\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ValidateCommandTest, LoadFailures) {
  const std::string path = root_.ConfigPath();
  // Truncating the last character, the closing brace, makes the parser fail at exactly good.size()
  // - 1, the length of the text it did get.
  const std::string good = ConfigText("http://h", data_ / "json");
  struct Case {
    std::optional<std::string> file;  // nullopt: no file
    std::string want;
  } cases[] = {
      {std::nullopt, "open " + path + ": no such file or directory"},
      {"", "unexpected end of JSON input at offset 0"},
      {good.substr(0, good.size() - 1),
       "unexpected end of JSON input at offset " +
           std::to_string(good.size() - 1)},
      {R"({"api_key": ")" + std::string(kKey) + R"(", "json_dir": "/j"})",
       "api_url is invalid: scheme must be http or https"},
      {ConfigText("", "/j"),
       "api_url is invalid: scheme must be http or https"},
      {ConfigText("ftp://h", "/j"),
       "api_url is invalid: scheme must be http or https"},
      {ConfigText("localhost:8080", "/j"),
       "api_url is invalid: scheme must be http or https"},
      {ConfigText("10.0.0.1:8080", "/j"),
       "api_url is invalid: parse \"10.0.0.1:8080\": first path segment in URL "
       "cannot contain "
       "colon"},
      {ConfigText("http:/api", "/j"), "api_url is invalid: host is missing"},
      {ConfigText("http://a b/", "/j"),
       "api_url is invalid: parse \"http://a b/\": invalid character \" \" in "
       "host name"},
      {R"({"api_key": 12345, "api_url": "http://h", "json_dir": "/j"})",
       "json: cannot unmarshal number into configuration field \"api_key\" of "
       "type string"},
      {"[\"" + std::string(kKey) + "\"]",
       "json: cannot unmarshal array into the configuration object"},
  };
  // The file is removed first, so the nullopt case really has no file and no earlier case's file
  // is left behind.
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    if (c.file) root_.WriteConfig(*c.file);
    RunResult r = Validate();
    EXPECT_EQ(r.out, "Failed to load configuration: " + c.want + "\n");
    EXPECT_EQ(r.exitCode, 1) << r.out;
  }
  // A directory in place of the file.
  std::filesystem::remove(path);
  // With a directory at the configuration path, opening succeeds but reading fails, which gives
  // the "read" message instead of "open".
  std::filesystem::create_directory(path);
  RunResult r = Validate();
  EXPECT_EQ(r.out, "Failed to load configuration: read " + path +
                       ": is a directory\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ValidateCommandTest, RuleViolations) {
  const std::string j = data_ / "json";
  // A regular file in the path makes mkdir of any directory below it fail with "not a directory".
  WriteFile(data_ / "file", "x");
  struct Case {
    // Violations are joined with "; " in a fixed order: api_key, json_dir, the pdf/json clash, the
    // quarantine clash, then writability per directory. A whitespace-only key counts as empty. j +
    // "//" and j + "/./" must match j, so paths are compared after normalising.
    std::string file;
    std::string want;
  } cases[] = {
      {ConfigText("http://h", "", "", "", ""),
       "api_key must not be empty; json_dir must not be empty"},
      {ConfigText("https://h", j, j + "//", "", " \\t"),
       "api_key must not be empty; pdf_dir and json_dir must be different "
       "directories"},
      {ConfigText("https://h", j, "", j + "/./"),
       "quarantine_dir must not be the same as pdf_dir or json_dir"},
      {ConfigText("https://h", data_ / "file/json", data_ / "file/pdf"),
       "pdf_dir is not writable: directory could not be created/found: mkdir " +
           (data_ / "file") +
           ": not a directory; json_dir is not writable: directory could not "
           "be created/found: "
           "mkdir " +
           (data_ / "file") + ": not a directory"},
      {ConfigText("https://h", data_ / "J", "", data_ / "file/q", "  "),
       "api_key must not be empty; quarantine_dir is not writable: directory "
       "could not be "
       "created/found: mkdir " +
           (data_ / "file") + ": not a directory"},
  };
  // WriteConfig replaces the previous case's file, so no removal is needed here.
  for (const auto& c : cases) {
    root_.WriteConfig(c.file);
    RunResult r = Validate();
    EXPECT_EQ(r.out, "Configuration is invalid: invalid configuration: " +
                         c.want + "\n");
    EXPECT_EQ(r.exitCode, 1);
  }
  // Directories are created even when other rules fail, and no probe stays.
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "J"));
  // j serves as json_dir in two cases that pass the directory checks, so it is where a leftover
  // probe would show.
  EXPECT_TRUE(Entries(j).empty());
}

TEST_F(ValidateCommandTest, DirectoryWithoutWritePermission) {
  // Only root can start the binary under another uid and gid.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the binary as another user";
  // The configuration must be readable by the unprivileged user; the data
  // directories are root's and not writable for it.
  const std::string ro = data_ / "ro";
  std::filesystem::create_directories(ro);
  std::filesystem::create_directories(data_ / "open");
  ::chmod((data_ / "open").c_str(), 0777);
  // pdf_dir already exists but cannot be written, so the probe file fails to open. quarantine_dir
  // does not exist, so mkdir fails. json_dir can be created.
  root_.WriteConfig(ConfigText("http://h", data_ / "open/json", ro, ro + "/q"));
  ::chmod(root_.ConfigPath().c_str(), 0644);

  RunOptions opts;
  opts.uid = kNobody;
  opts.gid = kNobody;
  RunResult r = Validate(opts);
  EXPECT_EQ(r.exitCode, 1);
  // The probe's name has a random suffix: check the text around it.
  const std::string probe = ro + "/.vemra-connect-write-test-";
  const std::string head =
      "Configuration is invalid: invalid configuration: pdf_dir is not "
      "writable: open " +
      probe;
  // rfind with position 0 returns 0 only when the output starts with head.
  ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  size_t digits = r.out.find_first_not_of("0123456789", head.size());
  // This requires at least one digit right after the fixed part of the probe name.
  EXPECT_GT(digits, head.size()) << r.out;
  EXPECT_EQ(r.out.substr(digits),
            ": permission denied; quarantine_dir is not writable: directory "
            "could not be "
            "created/found: mkdir " +
                ro + "/q: permission denied\n");
  // ro stays empty because neither the probe file nor the q directory could be made there.
  EXPECT_TRUE(Entries(ro).empty());
  // json_dir is still created, even though the run reports the configuration as invalid.
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "open/json"));
}

}  // namespace
}  // namespace vemra::e2e
