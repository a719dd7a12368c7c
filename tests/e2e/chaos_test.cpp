// Chaos run: the daemon against a receiver that answers at random with
// success, 500, 503, a delay past the HTTP time-out, a connection reset or a
// hang, on a shortened retry schedule, with a thousand files in four batches
// and a SIGTERM in the middle of the last one.
//
// Whatever the receiver does, every file must end in exactly one logged
// outcome that matches the evidence: delivered (the receiver holds a request
// with exactly the expected translation that it answered with success),
// quarantined (a byte-identical copy), or, only in the run that was
// interrupted, cancelled. No original may change, the daemon may not crash,
// and its shutdown must be the orderly one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/receiver.h"

namespace vemra::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kBatches = 4;
constexpr int kPerBatch = 250;
const char kKey[] = "chaos-key-0451";

// A record with the fields that need care on the way: characters the
// encoder escapes, a number that loses its trailing zero, a null, members
// that are dropped and department entries that are skipped.
std::string Record(int i) {
  std::string n = std::to_string(i);
  return R"({"casenumber": "C-)" + n + R"(", "caseheadword": "Fire <b> & \"x\" )" + n +
         R"(", "casetime": "2024-05-01T10:15:00", "caselat": 48.10, "caselon": 11.5,)"
         R"( "caseinfo": null, "extra": true, "caseDepartments": [{"viewName": "Station )" +
         std::to_string(i % 3) +
         R"(", "caseVehicles": [{"viewName": "Engine 1"}, {"viewName": ""}, "x"]},)"
         R"( {"viewName": ""}, 7]})"
         "\n";
}

// What the API must receive for Record(i), byte for byte.
std::string Expected(int i) {
  std::string n = std::to_string(i);
  return R"({"incidentId":"C-)" + n +
         R"(","incidentInfo":null,"incidentInformed":[{"department":"Station )" +
         std::to_string(i % 3) +
         R"(","vehicles":["Engine 1"]}],"incidentLatitude":48.1,"incidentLongitude":11.5,)"
         R"("incidentStart":"2024-05-01T10:15:00","incidentTitle":"Fire \u003cb\u003e \u0026 \"x\" )" +
         n + R"("})";
}

std::string FileName(int i) { return "incident-" + std::to_string(i) + ".json"; }

// The log lines that are complete so far (a line still being written is
// left for the next look).
std::vector<LogLine> CompleteLog(const Process& p) {
  std::string out = p.Out();
  size_t end = out.rfind('\n');
  return ParseLog(end == std::string::npos ? "" : out.substr(0, end + 1));
}

bool WaitFor(const std::function<bool()>& pred, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return pred();
}

// The terminal outcome of each file as the daemon logged it.
struct Outcomes {
  std::map<std::string, std::vector<std::string>> terminal;  // file -> messages
  std::map<std::string, std::string> quarantined;            // file -> dest
  std::map<std::string, int> failedAttempts;                 // file -> count
  std::set<std::string> triggered;
};

Outcomes Collect(const std::vector<LogLine>& log) {
  Outcomes o;
  for (const auto& l : log) {
    const std::string file = l.Attr("file");
    if (l.msg == "Upload finished" || l.msg == "Upload cancelled" ||
        l.msg == "Failed to upload file after multiple retries") {
      o.terminal[file].push_back(l.msg);
    } else if (l.msg == "Copied failed file to quarantine") {
      o.quarantined[file] = l.Attr("dest");
    } else if (l.msg == "Upload attempt failed") {
      ++o.failedAttempts[file];
    } else if (l.msg == "Debouncer: File event triggered") {
      o.triggered.insert(file);
    }
  }
  return o;
}

class ChaosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dirs_ / "json");
    std::filesystem::create_directories(dirs_ / "quarantine");
    ReceiverOptions ro;
    ro.chaosSeed = 20240501;
    ro.body = "chaos says no";
    ro.hangSeconds = 3;
    receiver_ = std::make_unique<Receiver>(ro);
    root_.WriteConfig(R"({"api_key": ")" + std::string(kKey) + R"(", "api_url": ")" +
                      receiver_->BaseURL() + R"(/ignored/path", "pdf_dir": "", "json_dir": ")" +
                      jsonDir() + R"(", "quarantine_dir": ")" + quarantineDir() + R"("})");
  }

  std::string jsonDir() const { return dirs_ / "json"; }
  std::string quarantineDir() const { return dirs_ / "quarantine"; }

  std::unique_ptr<Process> StartDaemon() {
    RunOptions o;
    o.env = root_.Env();
    o.env["VEMRA_TEST_DEBOUNCE_MS"] = "100";
    o.env["VEMRA_TEST_RETRY_BASE_MS"] = "10";
    // The receiver's 5 s delay and its 3 s hang run past the time-out;
    // its immediate answers do not, even on a loaded machine.
    o.env["VEMRA_TEST_HTTP_TIMEOUT_MS"] = "1500";
    auto p = std::make_unique<Process>(std::vector<std::string>{TestingBinary(), "daemon"}, o);
    EXPECT_TRUE(p->WaitForOutput("File watcher started", seconds(30))) << p->Out() << p->Err();
    return p;
  }

  void WriteBatch(int batch) {
    for (int i = batch * kPerBatch; i < (batch + 1) * kPerBatch; ++i) {
      WriteFile(jsonDir() + "/" + FileName(i), Record(i));
    }
  }

  // Checks one finished (or interrupted) run of files [from, to).
  void CheckRun(const std::vector<LogLine>& log, int from, int to, bool interrupted) {
    Outcomes o = Collect(log);
    // Every request the receiver saw, by the file whose translation it carries.
    std::map<std::string, int> fileOfBody;
    for (int i = from; i < to; ++i) fileOfBody[Expected(i)] = i;
    std::map<int, std::vector<std::string>> answers;  // file -> tokens
    for (const auto& r : receiver_->Requests()) {
      auto it = fileOfBody.find(r.body);
      if (it == fileOfBody.end()) continue;  // another run's file
      answers[it->second].push_back(r.answer);
      EXPECT_EQ(r.method, "PUT");
      EXPECT_EQ(r.path, "/api/incident/generic");
      EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kKey);
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
    }
    int delivered = 0, quarantined = 0, cancelled = 0;
    int lateSuccess = 0;  // quarantined although the receiver once said 200
    int attempts = 0, requests = 0;
    for (int i = from; i < to; ++i) {
      const std::string path = jsonDir() + "/" + FileName(i);
      SCOPED_TRACE(path);
      auto it = o.terminal.find(path);
      ASSERT_NE(it, o.terminal.end()) << "no outcome logged";
      ASSERT_EQ(it->second.size(), 1u) << "more than one outcome";
      const std::string& outcome = it->second[0];
      const auto& got = answers[i];
      // libcurl sends a request once more on a fresh connection when a
      // kept-alive one turns out dead before any answer, so one attempt
      // can reach the receiver twice.
      EXPECT_LE(got.size(), 10u) << "more than five attempts";
      EXPECT_LE(o.failedAttempts[path], 5);
      attempts += o.failedAttempts[path] + (outcome == "Upload finished");
      requests += static_cast<int>(got.size());
      if (outcome == "Upload finished") {
        ++delivered;
        // The attempt that succeeded carried exactly the expected body and
        // was answered with success at once (a delayed success comes after
        // the time-out and cannot count).
        EXPECT_NE(std::find(got.begin(), got.end(), "200"), got.end());
        EXPECT_FALSE(o.quarantined.count(path));
      } else if (outcome == "Failed to upload file after multiple retries") {
        ++quarantined;
        lateSuccess += std::count(got.begin(), got.end(), "200") > 0;
        EXPECT_EQ(o.failedAttempts[path], 5);
        auto q = o.quarantined.find(path);
        ASSERT_NE(q, o.quarantined.end()) << "failed but not quarantined";
        EXPECT_EQ(q->second, quarantineDir() + "/" + FileName(i));
        EXPECT_EQ(ReadFile(q->second), Record(i)) << "quarantine copy differs";
      } else {
        ASSERT_EQ(outcome, "Upload cancelled");
        EXPECT_TRUE(interrupted) << "cancelled without a shutdown";
        ++cancelled;
      }
    }
    std::printf(
        "[chaos] files %d..%d: %d delivered, %d quarantined (%d of them after a 200 that came "
        "too late), %d cancelled; %d attempts logged, %d requests received\n",
        from, to - 1, delivered, quarantined, lateSuccess, cancelled, attempts, requests);
    if (interrupted) {
      EXPECT_GT(cancelled, 0) << "the SIGTERM came too late to cancel anything";
    }
  }

  // The orderly shutdown: exit status 0, nothing on standard error, the
  // announcement once and the farewell last. (Tasks may log their
  // cancellation before the announcement: the signal cancels the context
  // for everyone at once, and the loop's line races with theirs.)
  void CheckShutdown(Process& daemon) {
    auto res = daemon.Wait(seconds(60));
    ASSERT_TRUE(res) << "daemon did not end after SIGTERM";
    EXPECT_EQ(res->exitCode, 0) << "signal " << res->signal;
    EXPECT_EQ(res->err, "") << "the daemon wrote to standard error (sanitizer report?)";
    auto log = ParseLog(res->out);
    ASSERT_GE(log.size(), 2u);
    size_t announced = log.size();
    std::string firstCancel;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].msg == "Shutdown signal received. Gracefully shutting down...") {
        EXPECT_EQ(announced, log.size()) << "announced twice";
        announced = i;
      }
      if (log[i].msg == "Upload cancelled" && firstCancel.empty()) firstCancel = log[i].time;
    }
    ASSERT_LT(announced, log.size()) << "no shutdown announcement";
    if (!firstCancel.empty()) {
      std::printf("[chaos] first cancellation %s, shutdown announced %s\n", firstCancel.c_str(),
                  log[announced].time.c_str());
    }
    EXPECT_EQ(log.back().msg, "All uploads finished. Exiting.");
  }

  PrivateRoot root_;
  TempDir dirs_;
  std::unique_ptr<Receiver> receiver_;
};

TEST_F(ChaosTest, EveryFileIsDeliveredQuarantinedOrCancelledAndNothingIsLost) {
  // Three batches run to their end.
  {
    auto daemon = StartDaemon();
    for (int b = 0; b < kBatches - 1; ++b) {
      WriteBatch(b);
      const int to = (b + 1) * kPerBatch;
      ASSERT_TRUE(WaitFor(
          [&] {
            auto o = Collect(CompleteLog(*daemon));
            for (int i = b * kPerBatch; i < to; ++i) {
              if (!o.terminal.count(jsonDir() + "/" + FileName(i))) return false;
            }
            return true;
          },
          seconds(120)))
          << "batch " << b << " did not finish";
    }
    daemon->Signal(SIGTERM);
    CheckShutdown(*daemon);
    CheckRun(ParseLog(daemon->Out()), 0, (kBatches - 1) * kPerBatch, false);
  }

  // The last batch is interrupted: SIGTERM once every file has been handed
  // to an upload task and the first has been delivered, while the others
  // are still in their attempts and pauses.
  {
    auto daemon = StartDaemon();
    const int from = (kBatches - 1) * kPerBatch, to = kBatches * kPerBatch;
    WriteBatch(kBatches - 1);
    ASSERT_TRUE(WaitFor(
        [&] {
          auto o = Collect(CompleteLog(*daemon));
          if (o.triggered.size() < static_cast<size_t>(kPerBatch)) return false;
          for (const auto& [file, msgs] : o.terminal) {
            if (msgs[0] == "Upload finished") return true;
          }
          return false;
        },
        seconds(60)))
        << daemon->Out();
    daemon->Signal(SIGTERM);
    CheckShutdown(*daemon);
    CheckRun(ParseLog(daemon->Out()), from, to, true);
  }

  // The originals are as they were written, and nothing else appeared.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(jsonDir())) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kBatches * kPerBatch));
  for (int i = 0; i < kBatches * kPerBatch; ++i) {
    EXPECT_EQ(ReadFile(jsonDir() + "/" + FileName(i)), Record(i)) << FileName(i);
  }
  // The quarantine holds only copies of files that failed (checked above).
  for (const auto& e : std::filesystem::directory_iterator(quarantineDir())) {
    EXPECT_EQ(e.path().filename().string().rfind("incident-", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace vemra::e2e
