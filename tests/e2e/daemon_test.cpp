// The daemon end to end: the test variant of the program in a private root,
// real inotify on temporary directories, real uploads to the loopback
// receiver. Debounce and retry pauses are shortened through the test
// settings, except in the one test about the real two seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/receiver.h"

namespace vemra::e2e {
namespace {

using namespace std::chrono_literals;

// What each daemon log line may carry: its level and its attribute keys in
// order ("dir" repeats once per watched directory).
struct LineRule {
  std::string level;
  std::vector<std::string> keys;
};

const std::map<std::string, LineRule>& Rules() {
  static const std::map<std::string, LineRule> rules = {
      {"Starting vemra-connect daemon", {"INFO", {}}},
      {"File watcher started", {"INFO", {"dir"}}},
      {"Debouncer: File event triggered", {"INFO", {"file"}}},
      {"File sent successfully", {"INFO", {"url", "http_status"}}},
      {"Upload finished", {"INFO", {"file", "status"}}},
      {"Upload attempt failed", {"WARN", {"file", "attempt", "error"}}},
      {"Upload cancelled", {"INFO", {"file", "reason", "status"}}},
      {"Failed to upload file after multiple retries",
       {"ERROR", {"file", "error", "status"}}},
      {"Quarantine disabled, keeping failed file in original directory",
       {"INFO", {"file", "status"}}},
      {"Copied failed file to quarantine",
       {"INFO", {"file", "dest", "status"}}},
      {"Failed to copy file to quarantine",
       {"ERROR", {"file", "dest", "error"}}},
      {"Failed to create quarantine directory", {"ERROR", {"dir", "error"}}},
      {"Shutdown signal received. Gracefully shutting down...", {"INFO", {}}},
      {"All uploads finished. Exiting.", {"INFO", {}}},
      {"Failed to load config. Please run 'vemra-connect config'.",
       {"ERROR", {"error"}}},
      {"Invalid config. Please run 'vemra-connect validate'.",
       {"ERROR", {"error"}}},
      {"Failed to create file watcher", {"ERROR", {"error"}}},
      {"Failed to watch directory", {"ERROR", {"path", "error"}}},
      {"Watcher error", {"ERROR", {"error"}}},
      {"Failed to start upload", {"ERROR", {"file", "error"}}},
  };
  return rules;
}

// Parses every line (ParseLog checks the format and the levels) and checks
// each against its rule; returns the lines.
std::vector<LogLine> CheckedLog(const std::string& out) {
  std::vector<LogLine> lines = ParseLog(out);
  for (const auto& l : lines) {
    auto it = Rules().find(l.msg);
    if (it == Rules().end()) {
      ADD_FAILURE() << "unexpected log line: " << l.raw;
      continue;
    }
    EXPECT_EQ(l.level, it->second.level) << l.raw;
    std::vector<std::string> keys;
    for (const auto& [k, v] : l.attrs) keys.push_back(k);
    if (l.msg == "File watcher started") {
      EXPECT_FALSE(keys.empty()) << l.raw;
      for (const auto& k : keys) EXPECT_EQ(k, "dir") << l.raw;
    } else {
      EXPECT_EQ(keys, it->second.keys) << l.raw;
    }
    const std::string status = l.Attr("status");
    if (!status.empty()) {
      static const std::set<std::string> kStatuses = {
          "uploaded", "cancelled", "failed", "failed_not_quarantined",
          "failed_quarantined_copy"};
      EXPECT_TRUE(kStatuses.count(status)) << l.raw;
    }
  }
  return lines;
}

std::vector<LogLine> With(const std::vector<LogLine>& lines,
                          const std::string& msg) {
  std::vector<LogLine> out;
  for (const auto& l : lines) {
    if (l.msg == msg) out.push_back(l);
  }
  return out;
}

std::vector<std::string> Files(const std::vector<LogLine>& lines,
                               const std::string& msg) {
  std::vector<std::string> out;
  for (const auto& l : With(lines, msg)) out.push_back(l.Attr("file"));
  std::sort(out.begin(), out.end());
  return out;
}

double Now() {
  return std::chrono::duration<double>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class DaemonTest : public ::testing::Test {
 protected:
  DaemonTest()
      : jsonDir_(data_ / "json"),
        pdfDir_(data_ / "pdf"),
        quarantine_(data_ / "q") {
    std::filesystem::create_directories(jsonDir_);
    std::filesystem::create_directories(pdfDir_);
  }

  // Writes the configuration: the receiver's address with a path that the
  // daemon drops, and the three directories.
  void Configure(bool withPdf = true) {
    root_.WriteConfig("{\n  \"api_key\": \"test-key\",\n  \"api_url\": \"" +
                      rx_->BaseURL() + "/ignored/path\",\n  \"pdf_dir\": \"" +
                      (withPdf ? pdfDir_ : "") + "\",\n  \"json_dir\": \"" +
                      jsonDir_ + "\",\n  \"quarantine_dir\": \"" + quarantine_ +
                      "\"\n}");
  }

  void StartReceiver(ReceiverOptions opts = {}) {
    rx_ = std::make_unique<Receiver>(opts);
  }

  // Starts the daemon and waits until it watches. `debounceMs` empty: the
  // product's two seconds.
  void StartDaemon(const std::string& debounceMs = "300",
                   const std::string& retryMs = "50") {
    RunOptions o;
    o.env = root_.Env();
    if (!debounceMs.empty()) o.env["VEMRA_TEST_DEBOUNCE_MS"] = debounceMs;
    o.env["VEMRA_TEST_RETRY_BASE_MS"] = retryMs;
    o.env["VEMRA_TEST_HTTP_TIMEOUT_MS"] = "10000";
    o.unsetEnv = {"VEMRA_TEST_DEBOUNCE_MS"};
    if (!debounceMs.empty()) o.unsetEnv.clear();
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{TestingBinary(), "daemon"}, o);
    ASSERT_TRUE(daemon_->WaitForOutput("msg=\"File watcher started\"", 20s))
        << daemon_->Out();
  }

  bool WaitFor(const std::string& needle, std::chrono::milliseconds t = 20s) {
    return daemon_->WaitForOutput(needle, t);
  }

  // Waits until `needle` occurs at least n times in the output.
  bool WaitForCount(const std::string& needle, size_t n,
                    std::chrono::milliseconds t = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = daemon_->Out();
      size_t count = 0;
      for (size_t at = out.find(needle); at != std::string::npos;
           at = out.find(needle, at + 1)) {
        ++count;
      }
      if (count >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // SIGTERM, then the whole output once the daemon has ended; checks the
  // orderly end (status 0, nothing on standard error).
  std::vector<LogLine> Stop() {
    daemon_->Signal(SIGTERM);
    auto res = daemon_->Wait(60s);
    if (!res) {
      ADD_FAILURE() << "daemon did not end: " << daemon_->Out();
      return {};
    }
    EXPECT_EQ(res->exitCode, 0) << res->out << res->err;
    EXPECT_EQ(res->err, "");
    auto lines = CheckedLog(res->out);
    EXPECT_GE(lines.size(), 4u);
    // Upload lines may come between the two shutdown lines; the waiting
    // ends the log.
    if (!lines.empty()) {
      EXPECT_EQ(lines.back().msg, "All uploads finished. Exiting.");
    }
    EXPECT_EQ(
        With(lines, "Shutdown signal received. Gracefully shutting down...")
            .size(),
        1u);
    return lines;
  }

  // Waits until the receiver has at least n requests, then a little longer
  // (three quiet periods) to catch any extra one.
  std::vector<Request> RequestsSettled(
      size_t n, std::chrono::milliseconds extra = 900ms) {
    EXPECT_TRUE(rx_->WaitForRequests(n, 20s)) << daemon_->Out();
    std::this_thread::sleep_for(extra);
    return rx_->Requests();
  }

  PrivateRoot root_;
  TempDir data_;
  std::string jsonDir_, pdfDir_, quarantine_;
  std::unique_ptr<Receiver> rx_;
  std::unique_ptr<Process> daemon_;
};

// The real quiet period: a file created and then written every half second
// for three seconds is uploaded once, about two seconds after its last write.
TEST_F(DaemonTest, ABurstOfWritesIsUploadedOnceTwoSecondsAfterTheLastWrite) {
  StartReceiver();
  Configure();
  StartDaemon(/*debounceMs=*/"");
  const std::string file = jsonDir_ + "/E-17.json";
  WriteFile(file, "{\"casenumber\": \"E-17\"}");
  double lastWrite = Now();
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(500ms);
    WriteFile(file, "{\"casenumber\": \"E-17\", \"caseinfo\": \"update " +
                        std::to_string(i) + "\"}");
    lastWrite = Now();
  }
  auto reqs = RequestsSettled(1, 2500ms);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_GE(reqs[0].time - lastWrite,
            2.0 - 0.01);  // clocks read apart; 10 ms slack
  EXPECT_LT(reqs[0].time - lastWrite, 10.0);
  EXPECT_EQ(reqs[0].body,
            "{\"incidentId\":\"E-17\",\"incidentInfo\":\"update 5\"}");
  auto lines = Stop();
  EXPECT_EQ(Files(lines, "Debouncer: File event triggered"),
            std::vector<std::string>{file});
  EXPECT_EQ(Files(lines, "Upload finished"), std::vector<std::string>{file});
}

TEST_F(DaemonTest, WritesFurtherApartThanTheDelayAreUploadedEachTime) {
  StartReceiver();
  Configure();
  StartDaemon();
  const std::string file = jsonDir_ + "/a.json";
  WriteFile(file, "{\"casenumber\": \"1\"}");
  ASSERT_TRUE(rx_->WaitForRequests(1, 20s));
  std::this_thread::sleep_for(600ms);
  WriteFile(file, "{\"casenumber\": \"2\"}");
  auto reqs = RequestsSettled(2);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "{\"incidentId\":\"1\"}");
  EXPECT_EQ(reqs[1].body, "{\"incidentId\":\"2\"}");
  auto lines = Stop();
  EXPECT_EQ(With(lines, "Upload finished").size(), 2u);
}

// The request itself: the JSON route's address, method, headers and body.
TEST_F(DaemonTest, ATempFileRenamedToJsonUploadsOnlyTheJsonName) {
  StartReceiver();
  Configure(/*withPdf=*/false);
  StartDaemon();
  WriteFile(jsonDir_ + "/a.tmp", "{\"casenumber\": \"E-1\", \"extra\": 1}");
  ASSERT_EQ(
      ::rename((jsonDir_ + "/a.tmp").c_str(), (jsonDir_ + "/a.json").c_str()),
      0);
  auto reqs = RequestsSettled(1);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].path, "/api/incident/generic");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer test-key");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].body, "{\"incidentId\":\"E-1\"}");
  auto lines = Stop();
  auto started = With(lines, "File watcher started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(
      started[0].attrs,
      (std::vector<std::pair<std::string, std::string>>{{"dir", jsonDir_}}))
      << "no pdf_dir: one directory";
  EXPECT_EQ(
      Files(lines, "Debouncer: File event triggered"),
      (std::vector<std::string>{jsonDir_ + "/a.json", jsonDir_ + "/a.tmp"}));
  EXPECT_EQ(Files(lines, "Upload finished"),
            std::vector<std::string>{jsonDir_ + "/a.json"});
  auto sent = With(lines, "File sent successfully");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Attr("url"), rx_->BaseURL() + "/api/incident/generic");
  EXPECT_EQ(sent[0].Attr("http_status"), "200");
}

TEST_F(DaemonTest, FilesPresentAtStartAndFilesInSubdirectoriesAreIgnored) {
  StartReceiver();
  WriteFile(jsonDir_ + "/old.json", "{}");
  std::filesystem::create_directories(jsonDir_ + "/sub");
  Configure();
  StartDaemon();
  WriteFile(jsonDir_ + "/sub/inner.json", "{}");
  WriteFile(pdfDir_ + "/../outside.pdf", "%PDF");
  std::this_thread::sleep_for(200ms);
  WriteFile(jsonDir_ + "/marker.json", "{\"casenumber\": \"M\"}");
  auto reqs = RequestsSettled(1);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "{\"incidentId\":\"M\"}");
  auto lines = Stop();
  EXPECT_EQ(Files(lines, "Debouncer: File event triggered"),
            std::vector<std::string>{jsonDir_ + "/marker.json"});
}

TEST_F(DaemonTest, APdfIsUploadedAsAMultipartFormToThePdfRoute) {
  StartReceiver();
  Configure();
  StartDaemon();
  const std::string pdf =
      "%PDF-1.1\n%\xE2\xE3\xCF\xD3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  WriteFile(pdfDir_ + "/E-2024-0815_report.pdf", pdf);
  auto reqs = RequestsSettled(1);
  ASSERT_EQ(reqs.size(), 1u);
  const Request& r = reqs[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, "/api/inicdent/pdf");
  EXPECT_EQ(r.Header("Authorization"), "Bearer test-key");
  const std::string ct = r.Header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(ct.substr(0, prefix.size()), prefix);
  const std::string b = ct.substr(prefix.size());
  EXPECT_EQ(
      r.body,
      "--" + b +
          "\r\nContent-Disposition: form-data; name=\"incidentId\"\r\n\r\n"
          "E 2024 0815\r\n--" +
          b +
          "\r\nContent-Disposition: form-data; name=\"file\"; "
          "filename=\"E-2024-0815_report.pdf\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n" +
          pdf + "\r\n--" + b + "--\r\n");
  auto lines = Stop();
  auto started = With(lines, "File watcher started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].attrs, (std::vector<std::pair<std::string, std::string>>{
                                  {"dir", jsonDir_}, {"dir", pdfDir_}}));
  auto sent = With(lines, "File sent successfully");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Attr("url"), rx_->BaseURL() + "/api/inicdent/pdf");
}

// Which names each route takes: the extension of the last element, in any
// letter case; everything else is turned away when its timer fires.
TEST_F(DaemonTest, EachRouteTakesOnlyItsExtension) {
  StartReceiver();
  Configure();
  StartDaemon();
  const struct {
    std::string dir, name;
    bool uploaded;
  } cases[] = {
      {jsonDir_, "x.json", true},      {jsonDir_, "X.JSON", true},
      {jsonDir_, "y.Json", true},      {jsonDir_, ".json", true},
      {jsonDir_, "x.json.tmp", false}, {jsonDir_, "x", false},
      {jsonDir_, "x.", false},         {jsonDir_, "x.json~", false},
      {jsonDir_, "r.pdf", false},      {pdfDir_, "scan.PDF", true},
      {pdfDir_, "scan.json", false},
  };
  std::vector<std::string> all, uploaded;
  for (const auto& c : cases) {
    const std::string p = c.dir + "/" + c.name;
    WriteFile(p, c.dir == pdfDir_ ? "%PDF" : "{}");
    all.push_back(p);
    if (c.uploaded) uploaded.push_back(p);
  }
  std::sort(all.begin(), all.end());
  std::sort(uploaded.begin(), uploaded.end());
  auto reqs = RequestsSettled(uploaded.size());
  EXPECT_EQ(reqs.size(), uploaded.size());
  auto lines = Stop();
  EXPECT_EQ(Files(lines, "Debouncer: File event triggered"), all);
  EXPECT_EQ(Files(lines, "Upload finished"), uploaded);
}

// A subdirectory is taken like a file: one named x.json is handed on, and
// its upload fails as a read error, five times, then the quarantine copy
// fails too. The daemon goes on.
TEST_F(DaemonTest,
       ASubdirectoryNamedLikeARecordIsHandedOnAndFailsAsAReadError) {
  StartReceiver();
  Configure();
  StartDaemon();
  const std::string dir = jsonDir_ + "/x.json";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_TRUE(WaitFor("msg=\"Failed to copy file to quarantine\"", 30s))
      << daemon_->Out();
  WriteFile(jsonDir_ + "/after.json", "{}");
  ASSERT_TRUE(WaitFor("status=uploaded\n"));
  auto lines = Stop();
  EXPECT_EQ(rx_->Requests().size(), 1u) << "the directory sent nothing";
  auto failed = With(lines, "Upload attempt failed");
  ASSERT_EQ(failed.size(), 5u);
  for (size_t i = 0; i < failed.size(); ++i) {
    EXPECT_EQ(failed[i].Attr("file"), dir);
    EXPECT_EQ(failed[i].Attr("attempt"), std::to_string(i + 1));
    EXPECT_NE(failed[i].Attr("error").find("is a directory"), std::string::npos)
        << failed[i].raw;
  }
  auto final = With(lines, "Failed to upload file after multiple retries");
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0].Attr("status"), "failed");
  EXPECT_EQ(Files(lines, "Upload finished"),
            std::vector<std::string>{jsonDir_ + "/after.json"});
}

TEST_F(DaemonTest, TwoFilesHandedOnTogetherAreUploadedInParallel) {
  StartReceiver({.responses = "delay:3000:200,delay:3000:200"});
  Configure();
  StartDaemon();
  WriteFile(jsonDir_ + "/one.json", "{}");
  WriteFile(jsonDir_ + "/two.json", "{}");
  auto reqs = RequestsSettled(2, 0ms);
  ASSERT_EQ(reqs.size(), 2u);
  ASSERT_TRUE(WaitForCount("status=uploaded\n", 2));
  // The receiver holds each answer for 3 s: one after the other would put
  // the second request at least 3 s after the first.
  EXPECT_LT(reqs[1].time - reqs[0].time, 2.5);
  auto lines = Stop();
  EXPECT_EQ(With(lines, "Upload finished").size(), 2u);
}

// Shutdown while an upload pauses between attempts: the two lines, a wait
// for the task (which notices the cancellation after its pause) and exit 0.
class DaemonSignalTest : public DaemonTest,
                         public ::testing::WithParamInterface<int> {};

TEST_P(DaemonSignalTest, ShutdownWaitsForRetryingUploadsAndExitsZero) {
  StartReceiver({.defaultStatus = "503", .body = "busy"});
  Configure();
  StartDaemon("300", /*retryMs=*/"1500");
  WriteFile(jsonDir_ + "/a.json", "{}");
  ASSERT_TRUE(WaitFor("attempt=1 "));
  const double signalled = Now();
  daemon_->Signal(GetParam());
  auto res = daemon_->Wait(60s);
  ASSERT_TRUE(res) << daemon_->Out();
  EXPECT_EQ(res->exitCode, 0);
  EXPECT_EQ(res->err, "");
  auto lines = CheckedLog(res->out);
  std::vector<std::string> tail;
  for (const auto& l : lines) tail.push_back(l.msg);
  ASSERT_GE(tail.size(), 3u);
  tail.erase(tail.begin(), tail.end() - 3);
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Shutdown signal received. Gracefully shutting down...",
                      "Upload cancelled", "All uploads finished. Exiting."}));
  auto cancelled = With(lines, "Upload cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].attrs,
            (std::vector<std::pair<std::string, std::string>>{
                {"file", jsonDir_ + "/a.json"},
                {"reason", "context canceled"},
                {"status", "cancelled"}}));
  auto failed = With(lines, "Upload attempt failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Attr("error"), "HTTP Error: status code 503, body: busy");
  EXPECT_GT(Now() - signalled, 0.5) << "the daemon waited for the pause to end";
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonSignalTest,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM"
                                                                    : "SIGINT");
                         });

TEST_F(DaemonTest, ASecondSigtermDuringTheWaitEndsTheProcessAtOnce) {
  StartReceiver({.defaultStatus = "503"});
  Configure();
  StartDaemon("300", /*retryMs=*/"20000");
  WriteFile(jsonDir_ + "/a.json", "{}");
  ASSERT_TRUE(WaitFor("attempt=1 "));
  daemon_->Signal(SIGTERM);
  ASSERT_TRUE(WaitFor("Gracefully shutting down"));
  // The shutdown line comes just before the signals are released; a signal
  // in between is still caught, so repeat it until it takes effect.
  const auto start = std::chrono::steady_clock::now();
  std::optional<RunResult> res;
  for (int i = 0; i < 20 && !res; ++i) {
    daemon_->Signal(SIGTERM);
    res = daemon_->Wait(500ms);
  }
  ASSERT_TRUE(res) << "a second signal must end the daemon at once";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s)
      << "well before the 20 s pause ends";
  EXPECT_EQ(res->signal, SIGTERM);
  auto lines = CheckedLog(res->out);
  EXPECT_EQ(With(lines, "All uploads finished. Exiting.").size(), 0u);
  EXPECT_EQ(With(lines, "Upload cancelled").size(), 0u);
}

// Start-up failures: one ERROR line after the first, exit status 1, and no
// watching.
TEST_F(DaemonTest, StartupFailuresEndWithTheirErrorLineAndStatus1) {
  const struct {
    std::string name;
    std::string config;  // "" : no file at all
    std::string msg;
    std::vector<std::pair<std::string, std::string>> attrs;
  } cases[] = {
      {"no configuration file",
       "",
       "Failed to load config. Please run 'vemra-connect config'.",
       {{"error",
         "open " + root_.ConfigPath() + ": no such file or directory"}}},
      {"not JSON",
       "{",
       "Failed to load config. Please run 'vemra-connect config'.",
       {}},
      {"invalid",
       "{\"api_key\": \" \", \"api_url\": \"http://127.0.0.1:9\", "
       "\"json_dir\": \"" +
           jsonDir_ + "\"}",
       "Invalid config. Please run 'vemra-connect validate'.",
       {{"error", "invalid configuration: api_key must not be empty"}}},
      // Blank for validation, but not the empty text for the daemon, which
      // then tries to watch a directory named " " (relative to its working
      // directory, where there is none).
      {"whitespace-only pdf_dir",
       "{\"api_key\": \"k\", \"api_url\": \"http://127.0.0.1:9\", "
       "\"json_dir\": \"" +
           jsonDir_ + "\", \"pdf_dir\": \" \"}",
       "Failed to watch directory",
       {{"path", " "}, {"error", "watch  : no such file or directory"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_.ConfigPath());
    if (!c.config.empty()) root_.WriteConfig(c.config);
    RunOptions o;
    o.timeout = 30s;
    RunResult r = ExecIn(root_, {"daemon"}, o);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = CheckedLog(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].msg, "Starting vemra-connect daemon");
    EXPECT_EQ(lines[1].level, "ERROR");
    EXPECT_EQ(lines[1].msg, c.msg);
    if (!c.attrs.empty()) {
      EXPECT_EQ(lines[1].attrs, c.attrs);
    }
  }
}

}  // namespace
}  // namespace vemra::e2e
