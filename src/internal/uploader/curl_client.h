#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/context/context.h"
#include "internal/errors/error.h"

// The HTTP client of the uploader, on libcurl: the one place that talks to
// libcurl, so that the upload logic above it reads without transfer details.
namespace vemra::uploader {

struct ClientOptions {
  /// Overall limit of one exchange: connecting, sending, the response and
  /// its body. Values below 1 ms count as 1 ms (libcurl reads 0 as "none").
  std::chrono::milliseconds timeout{30000};
  /// Tests only: a PEM bundle trusted instead of the system's roots. The
  /// program leaves it empty and relies on libcurl's built-in defaults.
  std::string caFile;
};

/// An answer whose status line and headers arrived completely.
struct Response {
  int64_t status = 0;
  /// The body as far as it was received, at most kMaxResponseBody bytes.
  std::string body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// The largest body kept from a response. A failure answer is still read
/// to its end (within the time-out) so the connection stays reusable, but
/// only this much reaches the error and the log.
inline constexpr size_t kMaxResponseBody = 64 * 1024;

/// Sends PUT requests with an in-memory body. Safe for concurrent use from
/// any number of threads.
///
/// Connection reuse: each request runs on a session (one multi handle with
/// one easy handle) taken exclusively from a small pool and returned
/// afterwards, so no libcurl handle is ever used by two threads at once and
/// no share locks are needed; connections, DNS entries and TLS sessions
/// stay with the session for the next request that picks it up.
class CurlClient {
 public:
  explicit CurlClient(ClientOptions opts);
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  /// Sends `body` with method PUT to `url`, declaring its length, with the
  /// given headers (name, value) and no further header of the program's
  /// own (libcurl adds Host, Accept and Content-Length). Redirects are not
  /// followed; certificates are verified.
  ///
  /// Returns the response once its status and headers are complete, for
  /// any status: a transport failure after that point (time-out, reset,
  /// cancellation while the body arrives) still yields the response with
  /// the part of the body that was read. Before that point every failure
  /// is an error "PUT <url>: <reason>"; cancelling `ctx` aborts the
  /// exchange at once and gives "PUT <url>: context canceled" (the
  /// cancellation error stays in the chain). A header value with a control
  /// character is refused before anything is sent; header values never
  /// appear in an error text.
  errors::Result<Response> Put(const context::Context& ctx,
                               const std::string& url, std::string_view body,
                               const HeaderList& headers) const;

 private:
  struct Session;
  std::unique_ptr<Session> acquire() const;
  void release(std::unique_ptr<Session> session) const;

  const ClientOptions opts_;
  // mu_ guards idle_: the sessions not in use, each with the connections it
  // keeps open.
  mutable std::mutex mu_;
  mutable std::vector<std::unique_ptr<Session>> idle_;
};

}  // namespace vemra::uploader
