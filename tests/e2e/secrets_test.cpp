// The API key never reaches an operator's screen or the log.
//
// Every path that prints or logs is driven with a recognisable key: broken
// configuration files (for `validate`, the daemon's start and `config`),
// failing validation, `config` with piped answers, uploads answered with
// errors whose bodies echo the request, a TLS peer that is not trusted, the
// quarantine, and the start-up failures of the daemon. The key, and its
// distinctive tail alone, must appear in no line of standard output, standard
// error or the log, and in no file the program wrote besides the
// configuration file itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/receiver.h"

namespace vemra::e2e {
namespace {

using std::chrono::seconds;

const std::string kKey = "SECRET-KEY-7f3a9c";
const std::string kTail = "7f3a9c";

void ExpectNoKey(const std::string& where, const std::string& text) {
  EXPECT_EQ(text.find(kTail), std::string::npos)
      << "the API key leaked into " << where << ":\n"
      << text;
}

void ExpectNoKey(const std::string& where, const RunResult& r) {
  ExpectNoKey(where + " (stdout)", r.out);
  ExpectNoKey(where + " (stderr)", r.err);
}

// No file under `dir` holds the key, except the configuration file.
void ExpectNoKeyInFiles(const std::string& dir, const std::string& configPath) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path() == configPath) continue;
    ExpectNoKey("file " + it->path().string(), ReadFile(it->path()));
  }
}

std::string ConfigJSON(const std::string& key, const std::string& url, const std::string& json,
                       const std::string& pdf, const std::string& quarantine) {
  return R"({"api_key": )" + key + R"(, "api_url": ")" + url + R"(", "json_dir": ")" + json +
         R"(", "pdf_dir": ")" + pdf + R"(", "quarantine_dir": ")" + quarantine + R"("})";
}

// Runs `validate`, the daemon (which must refuse to start) and `config` with
// Enter at every prompt against one configuration file.
void RunOperatorCommands(const PrivateRoot& root, const std::string& what) {
  RunResult v = ExecIn(root, {"validate"});
  EXPECT_EQ(v.exitCode, 1) << what << ": " << v.out;
  ExpectNoKey(what + ": validate", v);

  RunOptions o;
  o.timeout = std::chrono::milliseconds(20000);
  RunResult d = ExecIn(root, {"daemon"}, o);
  EXPECT_EQ(d.exitCode, 1) << what << ": " << d.out;
  ExpectNoKey(what + ": daemon", d);

  const std::string before = ReadFile(root.ConfigPath());
  RunOptions in;
  in.stdinData = "\n\n\n\n\n";
  RunResult c = ExecIn(root, {"config"}, in);
  EXPECT_EQ(c.exitCode, 0) << what;
  ExpectNoKey(what + ": config", c);
  root.WriteConfig(before);  // `config` may have rewritten a usable file
}

TEST(SecretsTest, BrokenConfigurationFilesNeverShowTheKey) {
  TempDir dirs;
  const std::string json = dirs / "json";
  const std::string url = "http://127.0.0.1:9";
  const std::string quoted = "\"" + kKey + "\"";
  WriteFile(dirs / "file", "x");
  struct Case {
    std::string name, text;
  } cases[] = {
      {"key not quoted", ConfigJSON(kKey, url, json, "", "")},
      {"bad escape after the key", ConfigJSON("\"" + kKey + "\\q\"", url, json, "", "")},
      {"control character in the key", ConfigJSON("\"" + kKey + "\x01\"", url, json, "", "")},
      {"invalid UTF-8 after the key", ConfigJSON("\"" + kKey + "\xff\xfe\" x", url, json, "", "")},
      {"file ends inside the key", R"({"api_url": ")" + url + R"(", "api_key": ")" + kKey},
      {"key in an array", ConfigJSON("[" + quoted + "]", url, json, "", "")},
      {"key in an object", ConfigJSON("{\"v\": " + quoted + "}", url, json, "", "")},
      {"address of the wrong type",
       R"({"api_key": ")" + kKey + R"(", "api_url": 80, "json_dir": ")" + json + R"("})"},
      {"second value after the object", ConfigJSON(quoted, url, json, "", "") + " " + quoted},
      {"top-level array", "[" + quoted + "]"},
      {"bad address", ConfigJSON(quoted, "ftp://example.invalid", json, "", "")},
      {"address with a blank", ConfigJSON(quoted, "http://bad host", json, "", "")},
      {"no JSON directory", ConfigJSON(quoted, url, "", "", "")},
      {"same directory twice", ConfigJSON(quoted, url, json, json, json)},
      {"directory below a file", ConfigJSON(quoted, url, dirs / "file/json", "", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateRoot root;
    root.WriteConfig(c.text);
    RunOperatorCommands(root, c.name);
    ExpectNoKeyInFiles(dirs.path(), root.ConfigPath());
  }
}

TEST(SecretsTest, InteractiveConfigNeverEchoesTheKey) {
  TempDir dirs;
  PrivateRoot root;
  RunOptions in;
  // First run: the key is typed, the address is refused.
  in.stdinData = "ftp://x\n" + kKey + "\n" + (dirs / "json") + "\n\n\n";
  RunResult r = ExecIn(root, {"config"}, in);
  EXPECT_EQ(r.exitCode, 0);
  ExpectNoKey("config with a bad address", r);
  // Then accepted and saved; a later run shows the mask and keeps the key.
  in.stdinData = "http://127.0.0.1:9\n" + kKey + "\n" + (dirs / "json") + "\n\n" +
                 (dirs / "q") + "\n";
  r = ExecIn(root, {"config"}, in);
  ExpectNoKey("config that saves", r);
  ASSERT_NE(ReadFile(root.ConfigPath()).find(kKey), std::string::npos) << r.out;
  in.stdinData = "\n\n\n\n\n";
  r = ExecIn(root, {"config"}, in);
  ExpectNoKey("config with a stored key", r);
  EXPECT_NE(ReadFile(root.ConfigPath()).find(kKey), std::string::npos) << "Enter lost the key";
  // And a validation failure after that (the JSON directory is a file now).
  std::filesystem::remove_all(dirs / "json");
  WriteFile(dirs / "json", "not a directory");
  r = ExecIn(root, {"config"}, in);
  ExpectNoKey("config that fails validation", r);
  r = ExecIn(root, {"validate"});
  EXPECT_EQ(r.exitCode, 1);
  ExpectNoKey("validate of a stored key", r);
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

// Runs the daemon, calls `drop` once it watches, waits until `done` holds
// for its output (at most 60 s), then stops it with SIGTERM.
RunResult RunDaemonUntil(const PrivateRoot& root, const std::function<void()>& drop,
                         const std::function<bool(const std::string&)>& done) {
  RunOptions o;
  o.env = root.Env();
  o.env["VEMRA_TEST_DEBOUNCE_MS"] = "50";
  o.env["VEMRA_TEST_RETRY_BASE_MS"] = "5";
  o.env["VEMRA_TEST_HTTP_TIMEOUT_MS"] = "5000";
  Process p({TestingBinary(), "daemon"}, o);
  EXPECT_TRUE(p.WaitForOutput("File watcher started", seconds(30))) << p.Out() << p.Err();
  drop();
  auto deadline = std::chrono::steady_clock::now() + seconds(60);
  while (!done(p.Out()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(done(p.Out())) << p.Out();
  p.Signal(SIGTERM);
  auto res = p.Wait(seconds(60));
  if (!res) {
    ADD_FAILURE() << "daemon did not stop";
    return RunResult{};
  }
  EXPECT_EQ(res->exitCode, 0);
  EXPECT_EQ(res->err, "");
  return *res;
}

TEST(SecretsTest, FailedUploadsAndQuarantineNeverLogTheKey) {
  TempDir dirs;
  std::filesystem::create_directories(dirs / "json");
  std::filesystem::create_directories(dirs / "pdf");
  // The receiver refuses everything and sends the request's body back,
  // as an API that reports what it could not accept.
  ReceiverOptions ro;
  ro.defaultStatus = "echo:401";
  ro.body = "unauthorized, you sent: ";
  Receiver receiver(ro);
  PrivateRoot root;
  root.WriteConfig(ConfigJSON("\"" + kKey + "\"", receiver.BaseURL(), dirs / "json",
                              dirs / "pdf", dirs / "q"));
  RunResult r = RunDaemonUntil(
      root,
      [&] {
        WriteFile(dirs / "json/E-1.json", R"({"casenumber": "E-1", "caseinfo": "x"})");
        WriteFile(dirs / "pdf/E-1_report.pdf", "%PDF-1.4 fake");
        WriteFile(dirs / "json/broken.json", "{not json");
        WriteFile(dirs / "json/array.json", "[1]");
      },
      [](const std::string& out) { return Count(out, "Copied failed file to quarantine") >= 4; });
  ExpectNoKey("daemon log with HTTP errors", r);
  EXPECT_NE(r.out.find("status code 401"), std::string::npos) << r.out;
  EXPECT_GE(receiver.Requests().size(), 5u);
  for (const auto& req : receiver.Requests()) {
    EXPECT_EQ(req.Header("Authorization"), "Bearer " + kKey);
  }
  ExpectNoKeyInFiles(dirs.path(), root.ConfigPath());
}

TEST(SecretsTest, UntrustedCertificateNeverLogsTheKey) {
  TempDir dirs, caDir;
  std::filesystem::create_directories(dirs / "json");
  TestCA ca = MakeTestCA(caDir.path());
  ReceiverOptions ro;
  ro.tlsCert = ca.serverCert;
  ro.tlsKey = ca.serverKey;
  Receiver receiver(ro);
  PrivateRoot root;
  root.WriteConfig(ConfigJSON("\"" + kKey + "\"", receiver.BaseURL(), dirs / "json", "",
                              ""));
  RunResult r = RunDaemonUntil(
      root, [&] { WriteFile(dirs / "json/E-2.json", R"({"casenumber": "E-2"})"); },
      [](const std::string& out) { return Count(out, "failed_not_quarantined") >= 1; });
  ExpectNoKey("daemon log with TLS failures", r);
  EXPECT_NE(r.out.find("Upload attempt failed"), std::string::npos) << r.out;
  // The handshake failed, so no request ever reached the receiver.
  EXPECT_EQ(receiver.Requests().size(), 0u);
}

TEST(SecretsTest, KeyWithALineBreakIsNeitherLoggedNorInjected) {
  TempDir dirs;
  std::filesystem::create_directories(dirs / "json");
  Receiver receiver;
  PrivateRoot root;
  // A key that would smuggle a second header into the request if it were
  // written into the header block as it stands.
  root.WriteConfig(ConfigJSON("\"" + kKey + "\\r\\nX-Injected: yes\"", receiver.BaseURL(),
                              dirs / "json", "", ""));
  RunResult r = RunDaemonUntil(
      root, [&] { WriteFile(dirs / "json/E-3.json", R"({"casenumber": "E-3"})"); },
      [](const std::string& out) {
        return Count(out, "Upload finished") + Count(out, "failed_not_quarantined") >= 1;
      });
  ExpectNoKey("daemon log with a key holding a line break", r);
  for (const auto& req : receiver.Requests()) {
    EXPECT_EQ(req.HeaderCount("X-Injected"), 0u) << "header injected through the key";
    EXPECT_EQ(req.HeaderCount("Authorization"), 1u);
  }
}

TEST(SecretsTest, DaemonStartFailuresNeverShowTheKey) {
  TempDir dirs;
  WriteFile(dirs / "file", "x");
  struct Case {
    std::string name, text;
  } cases[] = {
      // A PDF directory of blanks passes validation but cannot be watched.
      {"unwatchable directory",
       ConfigJSON("\"" + kKey + "\"", "http://127.0.0.1:9", dirs / "json", "   ", "")},
      {"invalid configuration", ConfigJSON("\"" + kKey + "\"", "http://127.0.0.1:9", "", "", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateRoot root;
    root.WriteConfig(c.text);
    RunResult d = ExecIn(root, {"daemon"});
    EXPECT_EQ(d.exitCode, 1) << d.out;
    ExpectNoKey(c.name, d);
  }
  PrivateRoot missing;
  RunResult d = ExecIn(missing, {"daemon"});
  EXPECT_EQ(d.exitCode, 1);
  ExpectNoKey("no configuration", d);
}

}  // namespace
}  // namespace vemra::e2e
