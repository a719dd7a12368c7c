/*
 * Runs the loopback receiver script as a child process and reads back what it recorded. The
 * constructor turns the options into the script's command line, waits for a "PORT " line on its
 * output, then reads the port from a file in its own temporary directory. Requests re-parses the
 * whole log file on every call, and WaitForRequests polls it. MakeTestCA makes certificates with
 * the openssl command line tool.
 */
#include "e2e/receiver.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace vemra::e2e {

// Characters outside the alphabet, such as '=' padding or line breaks, are skipped. Each character
// adds 6 bits, and a byte is taken off the top once 8 are held. Example: for "TWE=", T (19) and W
// (22) give 12 bits, so 'M' (77) comes out with 4 bits left; E (4) brings 10 bits, so 'a' (97)
// comes out; '=' adds nothing, which gives "Ma".
std::string Base64Decode(const std::string& in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

size_t Request::HeaderCount(const std::string& name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers) n += strcasecmp(k.c_str(), name.c_str()) == 0;
  return n;
}

Receiver::Receiver(const ReceiverOptions& opts) : logPath_(dir_ / "requests.log") {
  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "/tests/e2e/receiver.py",
                                   "--log", logPath_, "--port-file", dir_ / "port",
                                   "--default", opts.defaultStatus,
                                   "--hang-seconds", std::to_string(opts.hangSeconds)};
  if (!opts.responses.empty()) argv.insert(argv.end(), {"--responses", opts.responses});
  if (!opts.body.empty()) argv.insert(argv.end(), {"--body", opts.body});
  if (opts.chaosSeed >= 0) argv.insert(argv.end(), {"--chaos", std::to_string(opts.chaosSeed)});
  if (!opts.staticDir.empty()) argv.insert(argv.end(), {"--static", opts.staticDir});
  if (!opts.tlsCert.empty()) {
    argv.insert(argv.end(), {"--tls-cert", opts.tlsCert, "--tls-key", opts.tlsKey});
    tls_ = true;
  }
  proc_ = std::make_unique<Process>(argv, RunOptions{});
  // On a timeout the failure is recorded and the constructor returns early, which leaves port_ at
  // 0.
  if (!proc_->WaitForOutput("PORT ", std::chrono::seconds(20))) {
    ADD_FAILURE() << "receiver did not start: " << proc_->Err();
    return;
  }
  port_ = std::stoi(ReadFile(dir_ / "port"));
}

std::string Receiver::BaseURL() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Request> Receiver::Requests() const {
  std::vector<Request> out;
  std::istringstream in(ReadFile(logPath_));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Request r;
    std::string head, body;
    // Each line holds six fields: time, method, path, the header block and the body (both base64,
    // with "-" for an empty body), and the answer token.
    if (!(f >> r.time >> r.method >> r.path >> head >> body >> r.answer)) continue;  // partial line
    r.body = body == "-" ? "" : Base64Decode(body);
    std::string block = Base64Decode(head);
    size_t pos = 0;
    while (pos < block.size()) {
      size_t end = block.find("\r\n", pos);
      // A header line that has no closing CRLF is dropped, and a line without ": " is skipped.
      if (end == std::string::npos) break;
      std::string h = block.substr(pos, end - pos);
      size_t colon = h.find(": ");
      if (colon != std::string::npos) r.headers.emplace_back(h.substr(0, colon), h.substr(colon + 2));
      pos = end + 2;
    }
    out.push_back(std::move(r));
  }
  return out;
}

bool Receiver::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Requests().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more check after the deadline, so that a request recorded during the last sleep still
  // counts.
  return Requests().size() >= n;
}

TestCA MakeTestCA(const std::string& dir) {
  TestCA ca{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  // set -e stops at the first failing command. The subjectAltName from ext.cnf lets a client that
  // checks the peer accept the server certificate for 127.0.0.1.
  const std::string script =
      "set -e; cd '" + dir + "';"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj /CN=vemra-test-ca 2>/dev/null;"
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
      "-subj /CN=127.0.0.1 2>/dev/null;"
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
      "-out server.pem -days 2 -extfile ext.cnf 2>/dev/null";
  RunOptions o;
  o.binary = "/bin/sh";
  RunResult r = Exec({"-c", script}, o);
  if (r.exitCode != 0) ADD_FAILURE() << "openssl failed: " << r.err;
  return ca;
}

}  // namespace vemra::e2e
