#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace vemra::e2e {

/// One request as the receiver recorded it.
struct Request {
  double time = 0;  // arrival, seconds since the epoch
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
  std::string answer;  // the response token it got ("200", "hang", "delay", ...)
  /// The first header of that name (case-insensitive), or "".
  std::string Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

struct ReceiverOptions {
  std::string responses;      // e.g. "503,503,204" (see receiver.py)
  std::string defaultStatus = "200";
  std::string body;           // body of failure answers
  int chaosSeed = -1;         // >= 0: random answers
  std::string staticDir;      // serve GET from here
  std::string tlsCert, tlsKey;
  double hangSeconds = 3600;
};

/// The loopback receiver (tests/e2e/receiver.py) as a child process, on a
/// free port of 127.0.0.1. Stopped on destruction.
class Receiver {
 public:
  explicit Receiver(const ReceiverOptions& opts = {});
  int port() const { return port_; }
  /// "http://127.0.0.1:<port>" (https with a certificate).
  std::string BaseURL() const;
  /// Every request recorded so far, in arrival order.
  std::vector<Request> Requests() const;
  /// Waits until at least n requests were recorded.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;

 private:
  TempDir dir_;
  std::string logPath_;
  bool tls_ = false;
  int port_ = 0;
  std::unique_ptr<Process> proc_;
};

std::string Base64Decode(const std::string& in);

/// A throw-away CA and a server certificate for 127.0.0.1 and localhost,
/// made with the openssl command line tool into `dir`.
struct TestCA {
  std::string caCert, serverCert, serverKey;
};
TestCA MakeTestCA(const std::string& dir);

}  // namespace vemra::e2e
