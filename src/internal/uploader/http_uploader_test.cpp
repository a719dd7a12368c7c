/*
 * Tests HTTPUploader end to end against local servers: the e2e Receiver for scripted statuses, TLS
 * and recorded requests, and RawServer for answers the Receiver cannot produce. Each test builds
 * its uploader with Make, which sets the environment variables the test build's settings read, so
 * pauses and time-outs stay short. Log output is checked line by line through LogCapture, covering
 * status mapping, the bytes sent, retries with their timing, quarantine, cancellation, TLS
 * verification and concurrent use of one uploader.
 */
#include "internal/uploader/http_uploader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "e2e/harness.h"
#include "e2e/receiver.h"
#include "internal/mapper/mapper.h"
#include "internal/uploader/multipart.h"
#include "internal/uploader/test_support.h"

namespace vemra::uploader {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::ReadFile;
using e2e::Receiver;
using e2e::TempDir;
using e2e::WriteFile;
using std::chrono::milliseconds;
using testing::LogCapture;

// Contains the word "secret", which ExpectNoKey searches for in error texts.
constexpr char kKey[] = "sk-9f2e7c1d-secret";

// Expected log values are quoted with the logger's own function, so they match whatever escaping
// it applies.
std::string Quote(const std::string& s) { return logging::QuoteValue(s); }

long long MillisSince(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

// A server on loopback that answers each connection with fixed bytes, for
// answers the receiver does not give (a long success body, a body cut
// short). Reads the request head and its declared body first.
class RawServer {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free loopback port, and
  // getsockname reads it back into addr. A failure only marks the test as failed; the thread is
  // still started.
  explicit RawServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "raw server: cannot listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve polls with a 50 ms limit, so it sees stop_ within about that time. Joining before the
  // close keeps the thread from touching a closed descriptor.
  ~RawServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string URL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/raw";
  }

 private:
  // Handles one connection at a time: read the request, write the whole fixed answer, close.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string in;
      char buf[4096];
      size_t need = std::string::npos;
      // need stays npos until the blank line ending the head arrives; after that, reading goes on
      // until head, separator and declared body are all in.
      while (!stop_ && (need == std::string::npos || in.size() < need)) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        ssize_t n = ::read(c, buf, sizeof buf);
        // A peer that closes or fails ends the reading, but the answer is still sent.
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t head = in.find("\r\n\r\n");
        if (need == std::string::npos && head != std::string::npos) {
          // Matches only this exact spelling; 16 is the length of "Content-Length: ", and stoul
          // stops at the CR after the digits. For a "{}" body with the blank line at offset 100,
          // need is 100 + 4 + 2 = 106.
          size_t cl = in.find("Content-Length: ");
          size_t body =
              cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
          need = head + 4 + body;
        }
      }
      // Loops because send may write only part of the data. MSG_NOSIGNAL turns a closed peer into
      // an error instead of SIGPIPE. An empty answer skips the loop, so the connection closes with
      // nothing sent.
      for (size_t off = 0; off < answer_.size();) {
        ssize_t n =
            ::send(c, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class UploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // libcurl honours these; a developer's proxy must not capture loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  // Removes what Make set, so a test that calls NewUploader directly starts from the build's
  // default settings.
  void TearDown() override {
    ::unsetenv("VEMRA_TEST_RETRY_BASE_MS");
    ::unsetenv("VEMRA_TEST_HTTP_TIMEOUT_MS");
  }

  // The durations come from the test build's settings, which read the
  // environment when the uploader is made.
  std::unique_ptr<HTTPUploader> Make(const std::string& quarantine = "",
                                     int retryBaseMs = 10,
                                     int timeoutMs = 20000) {
    ::setenv("VEMRA_TEST_RETRY_BASE_MS", std::to_string(retryBaseMs).c_str(),
             1);
    ::setenv("VEMRA_TEST_HTTP_TIMEOUT_MS", std::to_string(timeoutMs).c_str(),
             1);
    // FromSettings reads the environment at this call, so the setenv calls above must come first.
    return std::make_unique<HTTPUploader>(quarantine,
                                          UploaderOptions::FromSettings());
  }

  // Any error text that quotes kKey would contain its "secret" part.
  static void ExpectNoKey(const errors::Error& err) {
    EXPECT_EQ(err.Text().find("secret"), std::string::npos) << err.Text();
  }

  TempDir dir_;
  // Each test gets a fresh fixture, so cancelling ctx_ in one test does not reach another.
  context::Context ctx_;
};

TEST_F(UploaderTest, StatusDecidesDeliveredOrFailed) {
  // The Receiver answers requests with these statuses in order, so the first three calls get 2xx
  // and the next three get 300, 304 and 500.
  Receiver rx({.responses = "200,201,204,300,304,500"});
  auto u = Make();
  const std::string url = rx.BaseURL() + "/api/incident/generic";
  LogCapture log;
  for (int status : {200, 201, 204}) {
    errors::Error err =
        u->sendRequest(ctx_, url, "{}", "application/json", kKey);
    EXPECT_FALSE(err) << status << ": " << err.Text();
  }
  for (int status : {300, 304, 500}) {
    errors::Error err =
        u->sendRequest(ctx_, url, "{}", "application/json", kKey);
    ASSERT_TRUE(err) << status;
    ASSERT_NE(err.AsHTTPError(), nullptr) << err.Text();
    EXPECT_EQ(err.AsHTTPError()->StatusCode, status);
    // An empty failure body leaves the text ending in "body: ".
    EXPECT_EQ(err.Text(),
              "HTTP Error: status code " + std::to_string(status) + ", body: ");
  }
  // Only the three successes log; failures come back solely as errors.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "level=INFO msg=\"File sent successfully\" url=" + url +
                    " http_status=200",
                "level=INFO msg=\"File sent successfully\" url=" + url +
                    " http_status=201",
                "level=INFO msg=\"File sent successfully\" url=" + url +
                    " http_status=204",
            }));
}

// 1xx answers are informational: the exchange waits for a final answer,
// which never comes here, so the attempt fails with the time-out.
TEST_F(UploaderTest, Status199IsAFailedAttempt) {
  Receiver rx({.responses = "199"});
  // The 300 ms time-out keeps the wait short, since no final answer ever follows the 1xx.
  auto u = Make("", 10, 300);
  LogCapture log;
  errors::Error err =
      u->sendRequest(ctx_, rx.BaseURL() + "/x", "{}", "application/json", kKey);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find("timed out"), std::string::npos) << err.Text();
  EXPECT_TRUE(log.Lines().empty());

  // Here a 199 arrives as the whole answer and the connection closes; the result is still not an
  // HTTPError, so the status check in sendRequest never saw the 199.
  RawServer raw("HTTP/1.1 199 Odd\r\nContent-Length: 0\r\n\r\n");
  err = u->sendRequest(ctx_, raw.URL(), "{}", "application/json", kKey);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.AsHTTPError(), nullptr) << err.Text();
}

TEST_F(UploaderTest, RequestBytesOnTheWire) {
  Receiver rx;
  auto u = Make();
  std::string body;
  // 2 << 20 is 2 MiB. Since 31 is odd, i * 31 % 256 runs through all 256 byte values, NUL, CR and
  // LF included, so any change to the bytes on the way shows.
  for (int i = 0; i < (2 << 20); ++i) body += static_cast<char>(i * 31 % 256);
  const std::string url = rx.BaseURL() + "/api/incident/generic";
  // The key " key " shows the Authorization value is sent verbatim: "Bearer " plus the blanks
  // gives "Bearer  key ".
  ASSERT_FALSE(u->sendRequest(ctx_, url, body, "application/json", " key "));
  // An empty body and an empty key still make a full request, with Content-Length 0 and "Bearer ".
  ASSERT_FALSE(u->sendRequest(ctx_, url, "", "text/plain; charset=utf-8", ""));

  std::vector<e2e::Request> reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  const std::string host = "127.0.0.1:" + std::to_string(rx.port());
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].path, "/api/incident/generic");
  // Exactly libcurl's Host and Accept, our two headers (the key with its
  // blanks), and the declared length: no chunking, no Expect.
  EXPECT_EQ(reqs[0].headers,
            (Headers{{"Host", host},
                     {"Accept", "*/*"},
                     {"Content-Type", "application/json"},
                     {"Authorization", "Bearer  key "},
                     {"Content-Length", std::to_string(body.size())}}));
  EXPECT_TRUE(reqs[0].body == body)
      << "body differs, size " << reqs[0].body.size();
  EXPECT_EQ(reqs[1].headers,
            (Headers{{"Host", host},
                     {"Accept", "*/*"},
                     {"Content-Type", "text/plain; charset=utf-8"},
                     {"Authorization", "Bearer "},
                     {"Content-Length", "0"}}));
  EXPECT_EQ(reqs[1].body, "");
}

TEST_F(UploaderTest, HeaderValueWithLineBreakIsRefusedUnsent) {
  Receiver rx;
  auto u = Make();
  // CRLF, an embedded NUL and a trailing LF are all refused with the same text, which names the
  // header but not its value.
  for (const std::string& key :
       {std::string("sk\r\nX-Injected: secret"), std::string("se\0cret", 7),
        std::string("secret\n")}) {
    errors::Error err = u->sendRequest(ctx_, rx.BaseURL() + "/x", "{}",
                                       "application/json", key);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "PUT " + rx.BaseURL() +
                              "/x: invalid value for header Authorization");
  }
  // The refusal happens before any connection, so the Receiver records nothing.
  EXPECT_TRUE(rx.Requests().empty());
}

TEST_F(UploaderTest, FailureBodyVerbatimAndCapped) {
  // The leading blanks and the trailing newline check that the stored body is not trimmed; the
  // loop pushes it past the cap.
  std::string big = "  {\"error\": \"overloaded\"}\n";
  while (big.size() < 70000) big += "0123456789";
  Receiver rx({.responses = "500", .body = big});
  auto u = Make();
  errors::Error err =
      u->sendRequest(ctx_, rx.BaseURL() + "/x", "{}", "application/json", kKey);
  ASSERT_NE(err.AsHTTPError(), nullptr) << err.Text();
  EXPECT_EQ(err.AsHTTPError()->Body.size(), kMaxResponseBody);
  EXPECT_TRUE(err.AsHTTPError()->Body == big.substr(0, kMaxResponseBody));
  EXPECT_EQ(err.Text(), "HTTP Error: status code 500, body: " +
                            big.substr(0, kMaxResponseBody));
  // The rest was read, so the next exchange goes through.
  EXPECT_FALSE(u->sendRequest(ctx_, rx.BaseURL() + "/x", "{}",
                              "application/json", kKey));
}

TEST_F(UploaderTest, AnswerDecidedOnceTheHeadersAreIn) {
  auto u = Make("", 10, 2000);
  LogCapture log;
  {  // A success with a body too long to wait for.
    // The 2000 ms time-out limits how long the exchange can take, and the answer counts as a
    // success.
    RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" +
                  std::string(300000, 'a'));
    EXPECT_FALSE(
        u->sendRequest(ctx_, raw.URL(), "{}", "application/json", kKey));
  }
  {  // A failure whose body is cut short keeps what arrived.
    // The header promises 1000 bytes but only "partial" follows before the close; the error keeps
    // those bytes instead of failing as a transport error.
    RawServer raw(
        "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 1000\r\n\r\npartial");
    errors::Error err =
        u->sendRequest(ctx_, raw.URL(), "{}", "application/json", kKey);
    ASSERT_NE(err.AsHTTPError(), nullptr) << err.Text();
    EXPECT_EQ(err.Text(), "HTTP Error: status code 502, body: partial");
  }
  {  // Nothing at all is a transport failure.
    // An empty answer makes RawServer close without sending anything.
    RawServer raw("");
    errors::Error err =
        u->sendRequest(ctx_, raw.URL(), "{}", "application/json", kKey);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.AsHTTPError(), nullptr);
    EXPECT_EQ(err.Text().rfind("PUT " + raw.URL() + ": ", 0), 0u) << err.Text();
  }
}

TEST_F(UploaderTest, RetriesUntilDeliveredWithDoublingPauses) {
  Receiver rx({.responses = "503,503,503,503,204"});
  WriteFile(dir_ / "E-1_a.pdf", "%PDF");
  ::setenv("VEMRA_TEST_RETRY_BASE_MS", "40", 1);
  std::unique_ptr<Uploader> u = NewUploader("");
  const std::string url = rx.BaseURL() + "/api/inicdent/pdf";
  LogCapture log;
  u->UploadPDF(ctx_, dir_ / "E-1_a.pdf", url, kKey);

  const std::string file = dir_ / "E-1_a.pdf";
  std::vector<std::string> want;
  for (int attempt = 1; attempt <= 4; ++attempt) {
    want.push_back("level=WARN msg=\"Upload attempt failed\" file=" + file +
                   " attempt=" + std::to_string(attempt) +
                   " error=\"HTTP Error: status code 503, body: \"");
  }
  want.push_back("level=INFO msg=\"File sent successfully\" url=" + url +
                 " http_status=204");
  want.push_back("level=INFO msg=\"Upload finished\" file=" + file +
                 " status=uploaded");
  EXPECT_EQ(log.Lines(), want);

  std::vector<e2e::Request> reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  // Pauses of 40, 80, 160 and 320 ms precede attempts 2 to 5. Request times are in seconds, hence
  // the factor 1000, and 5 ms of slack absorbs timer rounding.
  for (size_t i = 1; i < reqs.size(); ++i) {
    double gapMs = (reqs[i].time - reqs[i - 1].time) * 1000;
    EXPECT_GE(gapMs, 40 * (1 << (i - 1)) - 5)
        << "pause before attempt " << i + 1;
  }
  for (const auto& r : reqs) {
    // The incidentId part holds "E 1", built from the file name the same way "E 7" comes from E-7
    // in MultipartRequestMatchesItsContentType.
    EXPECT_NE(r.body.find("\r\n\r\nE 1\r\n"), std::string::npos);
    EXPECT_EQ(r.Header("Authorization"), std::string("Bearer ") + kKey);
  }
}

TEST_F(UploaderTest, FiveFailuresThenQuarantine) {
  for (bool quarantine : {true, false}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "no quarantine");
    // A new Receiver in each round answers every request with 500 and "down", so each round sees
    // exactly its own five requests.
    Receiver rx({.defaultStatus = "500", .body = "down"});
    const std::string file = dir_ / "inc.pdf";
    WriteFile(file, "%PDF-1.7");
    // An empty directory turns quarantine off, as the expected "Quarantine disabled" line shows.
    const std::string qdir = quarantine ? dir_ / "q" : "";
    auto u = Make(qdir, 10);
    LogCapture log;
    const auto start = Clock::now();
    u->UploadPDF(ctx_, file, rx.BaseURL() + "/api/inicdent/pdf", kKey);
    // The pause after the fifth failure comes before the quarantine, so all five pauses, 10 + 20 +
    // 40 + 80 + 160 ms, elapse before the call returns.
    EXPECT_GE(MillisSince(start), 310) << "1+2+4+8+16 pauses of 10 ms";

    const std::string err = "\"HTTP Error: status code 500, body: down\"";
    std::vector<std::string> want;
    for (int attempt = 1; attempt <= 5; ++attempt) {
      want.push_back("level=WARN msg=\"Upload attempt failed\" file=" + file +
                     " attempt=" + std::to_string(attempt) + " error=" + err);
    }
    want.push_back(
        "level=ERROR msg=\"Failed to upload file after multiple retries\" "
        "file=" +
        file + " error=" + err + " status=failed");
    if (quarantine) {
      want.push_back(
          "level=INFO msg=\"Copied failed file to quarantine\" file=" + file +
          " dest=" + (dir_ / "q/inc.pdf") + " status=failed_quarantined_copy");
    } else {
      want.push_back(
          "level=INFO msg=\"Quarantine disabled, keeping failed file in "
          "original directory\" "
          "file=" +
          file + " status=failed_not_quarantined");
    }
    EXPECT_EQ(log.Lines(), want);
    EXPECT_EQ(rx.Requests().size(), 5u);
    // The original file stays in place and unchanged whether or not a copy was made.
    EXPECT_EQ(ReadFile(file), "%PDF-1.7");
    if (quarantine) {
      EXPECT_EQ(ReadFile(dir_ / "q/inc.pdf"), "%PDF-1.7");
    }
  }
}

TEST_F(UploaderTest, JSONRecordIsSentTranslated) {
  Receiver rx;
  auto u = Make();
  const std::string file = dir_ / "rec.json";
  WriteFile(
      file,
      "{\"casenumber\":\"E-1\",\"caseheadword\":\"Brand\",\"unmapped\":true}");
  const std::string url = rx.BaseURL() + "/api/incident/generic";
  LogCapture log;
  u->UploadJSON(ctx_, file, url, kKey);
  std::vector<e2e::Request> reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The expected body comes from the mapper itself, so this test checks that the uploader sends
  // the translation unaltered and does not fix its exact format.
  errors::Result<std::string> want = mapper::buildJSONBody(file);
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(reqs[0].body, want.value());
  // casenumber is sent as incidentId, and keys the mapper does not know are dropped.
  EXPECT_NE(reqs[0].body.find("\"incidentId\":\"E-1\""), std::string::npos)
      << reqs[0].body;
  EXPECT_EQ(reqs[0].body.find("unmapped"), std::string::npos) << reqs[0].body;
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].Header("Content-Length"),
            std::to_string(want.value().size()));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "level=INFO msg=\"File sent successfully\" url=" +
                                 url + " http_status=200",
                             "level=INFO msg=\"Upload finished\" file=" + file +
                                 " status=uploaded",
                         }));
}

// Nothing to send: no request, no retry, no quarantine, and at the
// daemon's level INFO not a single line.
TEST_F(UploaderTest, EmptyJSONFileEndsQuietly) {
  Receiver rx;
  auto u = Make(dir_ / "q");
  LogCapture log;
  // Both the empty file and one holding only whitespace, U+3000 included, count as empty.
  for (const std::string content : {"", " \r\n\t\u3000"}) {
    WriteFile(dir_ / "empty.json", content);
    u->UploadJSON(ctx_, dir_ / "empty.json",
                  rx.BaseURL() + "/api/incident/generic", kKey);
  }
  EXPECT_TRUE(rx.Requests().empty());
  EXPECT_EQ(log.Text(), "");
  // The quarantine directory is never created, so no copy was attempted.
  EXPECT_NE(::access((dir_ / "q").c_str(), F_OK), 0);
}

TEST_F(UploaderTest, InvalidJSONIsRetriedThenQuarantined) {
  Receiver rx;
  auto u = Make(dir_ / "q");
  const std::string file = dir_ / "bad.json";
  // Truncated JSON fails in translation with an error other than ErrEmptyFile, so it goes through
  // the full retry path without ever reaching the server.
  WriteFile(file, "{\"casenumber\":");
  LogCapture log;
  u->UploadJSON(ctx_, file, rx.BaseURL() + "/api/incident/generic", kKey);
  EXPECT_TRUE(rx.Requests().empty());
  std::vector<std::string> lines = log.Lines();
  // Five WARN lines, one ERROR line and one quarantine line make 7.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(
      lines[0].rfind("level=WARN msg=\"Upload attempt failed\" file=" + file +
                         " attempt=1 error=\"invalid JSON in bad.json: ",
                     0),
      0u)
      << lines[0];
  EXPECT_EQ(lines[6],
            "level=INFO msg=\"Copied failed file to quarantine\" file=" + file +
                " dest=" + (dir_ / "q/bad.json") +
                " status=failed_quarantined_copy");
  EXPECT_EQ(ReadFile(dir_ / "q/bad.json"), "{\"casenumber\":");
}

TEST_F(UploaderTest, CancelledBeforeTheCallSendsNothing) {
  Receiver rx;
  auto u = Make();
  WriteFile(dir_ / "a.pdf", "x");
  // Cancelled before the call, so the first test in the loop returns before any send.
  ctx_.Cancel();
  LogCapture log;
  u->UploadPDF(ctx_, dir_ / "a.pdf", rx.BaseURL() + "/p", kKey);
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{
                "level=INFO msg=\"Upload cancelled\" file=" + (dir_ / "a.pdf") +
                " reason=\"context canceled\" status=cancelled"});
  EXPECT_TRUE(rx.Requests().empty());
}

TEST_F(UploaderTest, CancellationAbortsARequestInFlight) {
  Receiver rx({.responses = "hang"});
  // With a 60 s time-out, only the cancellation can end the hanging request within the test's
  // limits; the 50 ms base is the one pause that passes before the loop sees the cancellation.
  auto u = Make("", 50, 60000);
  const std::string file = dir_ / "a.pdf";
  WriteFile(file, "x");
  const std::string url = rx.BaseURL() + "/p";
  Clock::time_point cancelledAt, returnedAt;
  std::thread canceller([&] {
    rx.WaitForRequests(1, std::chrono::seconds(20));
    // Past libcurl's own early timers, so only the wake-up can end the poll.
    std::this_thread::sleep_for(milliseconds(600));
    cancelledAt = Clock::now();
    ctx_.Cancel();
  });
  LogCapture log;
  int calls = 0;
  // The sender wraps sendMultipart to count calls and to record when the cancelled request
  // returned.
  u->uploadWithRetry(ctx_, file, url, kKey,
                     [&](const context::Context& c, const std::string& f,
                         const std::string& t, const std::string& k) {
                       ++calls;
                       errors::Error err = u->sendMultipart(c, f, t, k);
                       returnedAt = Clock::now();
                       EXPECT_TRUE(err.Is(context::Context::Canceled()))
                           << err.Text();
                       return err;
                     });
  canceller.join();
  EXPECT_EQ(calls, 1);
  // The poll sleeps far longer than this unless the cancellation wakes it.
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(returnedAt - cancelledAt)
                .count(),
            3000);
  // The cancelled attempt is logged as a failure; after its pause, the test at the top of the loop
  // logs the cancellation instead of trying again.
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::string>{
          "level=WARN msg=\"Upload attempt failed\" file=" + file +
              " attempt=1 error=" + Quote("PUT " + url + ": context canceled"),
          "level=INFO msg=\"Upload cancelled\" file=" + file +
              " reason=\"context canceled\" status=cancelled",
      }));
}

TEST_F(UploaderTest, CancellationReachesEveryRequestInFlight) {
  Receiver rx({.defaultStatus = "hang"});
  // Every request hangs, and the 60 s time-out cannot end any of them before the 5 s limit below.
  auto u = Make("", 10, 60000);
  constexpr int kTasks = 4;
  LogCapture log;
  std::vector<std::thread> tasks;
  for (int i = 0; i < kTasks; ++i) {
    WriteFile(dir_ / (std::to_string(i) + ".pdf"), "x");
    tasks.emplace_back([&, i] {
      u->UploadPDF(ctx_, dir_ / (std::to_string(i) + ".pdf"),
                   rx.BaseURL() + "/p", kKey);
    });
  }
  // All four requests must be in flight before the cancel, so that one Cancel has to wake every
  // one of them.
  ASSERT_TRUE(rx.WaitForRequests(kTasks, std::chrono::seconds(30)));
  const auto start = Clock::now();
  ctx_.Cancel();
  for (auto& t : tasks) t.join();
  EXPECT_LT(MillisSince(start), 5000);
  size_t cancelled = 0;
  for (const auto& line : log.Lines()) {
    cancelled += line.find("msg=\"Upload cancelled\"") != std::string::npos;
  }
  // Each task ends with its own cancellation line and makes no second request.
  EXPECT_EQ(cancelled, static_cast<size_t>(kTasks)) << log.Text();
  EXPECT_EQ(rx.Requests().size(), static_cast<size_t>(kTasks));
}

TEST_F(UploaderTest, CancellationDoesNotShortenThePause) {
  Receiver rx({.defaultStatus = "503"});
  // A 400 ms base makes the first pause long enough to tell apart from an early return.
  auto u = Make("", 400);
  const std::string file = dir_ / "a.pdf";
  WriteFile(file, "x");
  LogCapture log;
  Clock::time_point cancelledAt;
  u->uploadWithRetry(ctx_, file, rx.BaseURL() + "/p", kKey,
                     [&](const context::Context& c, const std::string& f,
                         const std::string& t, const std::string& k) {
                       errors::Error err = u->sendMultipart(c, f, t, k);
                       cancelledAt = Clock::now();
                       // Cancelling right after the first failure puts the cancellation at the
                       // start of the 400 ms pause.
                       ctx_.Cancel();
                       return err;
                     });
  // The call returns only after the whole first pause, and the cancellation is then seen before a
  // second send.
  EXPECT_GE(MillisSince(cancelledAt), 400);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "level=WARN msg=\"Upload attempt failed\" file=" + file +
                    " attempt=1 error=\"HTTP Error: status code 503, body: \"",
                "level=INFO msg=\"Upload cancelled\" file=" + file +
                    " reason=\"context canceled\" status=cancelled",
            }));
  EXPECT_EQ(rx.Requests().size(), 1u);
}

TEST_F(UploaderTest, ServerThatNeverAnswersTimesOut) {
  Receiver rx({.responses = "hang"});
  // A 300 ms time-out against a server that never answers; the 15 s bound leaves wide room.
  auto u = Make("", 10, 300);
  const auto start = Clock::now();
  errors::Error err =
      u->sendRequest(ctx_, rx.BaseURL() + "/x", "{}", "application/json", kKey);
  EXPECT_LT(MillisSince(start), 15000);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind(
                "PUT " + rx.BaseURL() + "/x: Operation timed out after ", 0),
            0u)
      << err.Text();
  ExpectNoKey(err);
}

TEST_F(UploaderTest, RefusedConnection) {
  // A bound socket that does not listen: its port refuses connections and
  // nobody else can take it meanwhile.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  auto u = Make();
  const std::string url = "http://127.0.0.1:" + port + "/x";
  errors::Error err = u->sendRequest(ctx_, url, "{}", "application/json", kKey);
  ::close(s);
  ASSERT_TRUE(err);
  EXPECT_EQ(
      err.Text().rfind(
          "PUT " + url + ": Failed to connect to 127.0.0.1 port " + port, 0),
      0u)
      << err.Text();
  ExpectNoKey(err);

  // An unsupported scheme fails inside libcurl before any connection, with its own message after
  // the "PUT url: " prefix.
  err = u->sendRequest(ctx_, "ftp://127.0.0.1:" + port + "/x", "{}",
                       "application/json", kKey);
  EXPECT_EQ(err.Text(),
            "PUT ftp://127.0.0.1:" + port +
                "/x: Protocol \"ftp\" not supported or disabled in libcurl");
}

TEST_F(UploaderTest, FileThatChangesIsSentAsItIsAtEachAttempt) {
  Receiver rx({.responses = "503,204"});
  auto u = Make();
  const std::string file = dir_ / "a.pdf";
  WriteFile(file, "first content");
  int calls = 0;
  LogCapture log;
  u->uploadWithRetry(ctx_, file, rx.BaseURL() + "/p", kKey,
                     [&](const context::Context& c, const std::string& f,
                         const std::string& t, const std::string& k) {
                       errors::Error err = u->sendMultipart(c, f, t, k);
                       // The file is rewritten after the first send, so the second attempt's form
                       // has to show the new content.
                       if (++calls == 1) WriteFile(file, "second content");
                       return err;
                     });
  std::vector<e2e::Request> reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].body.find("\r\n\r\nfirst content\r\n--"),
            std::string::npos);
  EXPECT_NE(reqs[1].body.find("\r\n\r\nsecond content\r\n--"),
            std::string::npos);
  EXPECT_EQ(log.Lines().back(), "level=INFO msg=\"Upload finished\" file=" +
                                    file + " status=uploaded");
}

TEST_F(UploaderTest, MultipartRequestMatchesItsContentType) {
  Receiver rx;
  auto u = Make();
  // The quote in the file name must come out escaped as \" in the filename parameter.
  const std::string file = dir_ / "E-7_x\"y.pdf";
  // The content holds a NUL and a CRLF, which the part must carry unchanged.
  WriteFile(file, std::string("%PDF\0\r\n", 7));
  u->UploadPDF(ctx_, file, rx.BaseURL() + "/api/inicdent/pdf", kKey);
  std::vector<e2e::Request> reqs = rx.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string ct = reqs[0].Header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(ct.rfind(prefix, 0), 0u) << ct;
  // The boundary is read from the request's own Content-Type, so the check holds for whatever
  // boundary was chosen.
  const std::string b = ct.substr(prefix.size());
  EXPECT_EQ(reqs[0].path, "/api/inicdent/pdf");
  EXPECT_EQ(reqs[0].body, "--" + b +
                              "\r\nContent-Disposition: form-data; "
                              "name=\"incidentId\"\r\n\r\nE 7\r\n--" +
                              b +
                              "\r\nContent-Disposition: form-data; "
                              "name=\"file\"; filename=\"E-7_x\\\"y.pdf\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n" +
                              std::string("%PDF\0\r\n", 7) + "\r\n--" + b +
                              "--\r\n");
  EXPECT_EQ(reqs[0].Header("Content-Length"),
            std::to_string(reqs[0].body.size()));
}

TEST_F(UploaderTest, HTTPSVerifiesTheServer) {
  TempDir caDir;
  e2e::TestCA ca = e2e::MakeTestCA(caDir.path());
  Receiver rx({.tlsCert = ca.serverCert, .tlsKey = ca.serverKey});
  const std::string url = rx.BaseURL() + "/api/incident/generic";
  ASSERT_EQ(url.rfind("https://", 0), 0u);

  // The system's roots do not know the throw-away CA: a failed attempt.
  auto untrusted = Make();
  errors::Error err =
      untrusted->sendRequest(ctx_, url, "{}", "application/json", kKey);
  ASSERT_TRUE(err);
  EXPECT_EQ(
      err.Text(),
      "PUT " + url +
          ": SSL certificate problem: unable to get local issuer certificate");
  EXPECT_TRUE(rx.Requests().empty());

  // caFile is set on a copy of the settings' options, so this uploader alone trusts the test CA.
  UploaderOptions opts = UploaderOptions::FromSettings();
  opts.client.caFile = ca.caCert;
  HTTPUploader trusted("", opts);
  LogCapture log;
  EXPECT_FALSE(
      trusted.sendRequest(ctx_, url, "{\"a\":1}", "application/json", kKey));
  ASSERT_EQ(rx.Requests().size(), 1u);
  EXPECT_EQ(rx.Requests()[0].body, "{\"a\":1}");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "level=INFO msg=\"File sent successfully\" url=" +
                             url + " http_status=200"});
}

TEST_F(UploaderTest, ConcurrentRequestsShareOneUploader) {
  Receiver rx;
  auto u = Make();
  LogCapture log;
  // 6 threads times 4 requests give 24 bodies with the distinct numbers 0 to 23.
  constexpr int kThreads = 6, kEach = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string body = "{\"n\":" + std::to_string(t * kEach + i) + "}";
        if (u->sendRequest(ctx_, rx.BaseURL() + "/x", body, "application/json",
                           kKey))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> bodies;
  for (const auto& r : rx.Requests()) bodies.insert(r.body);
  // 24 distinct bodies mean no request was lost or sent twice, and 24 log lines mean each one
  // logged its success exactly once.
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(log.Lines().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace vemra::uploader
