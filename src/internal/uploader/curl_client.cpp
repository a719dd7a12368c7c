#include "internal/uploader/curl_client.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "internal/uploader/curl_handles.h"

namespace vemra::uploader {
namespace {

// At most this many idle sessions are kept; more would only hold sockets
// and TLS state that a burst of uploads left behind.
constexpr size_t kMaxIdleSessions = 4;

// How long one curl_multi_poll may sleep before libcurl's own timers are
// looked at again. Cancellation does not wait for it: it wakes the poll.
constexpr int kPollMillis = 10000;

// libcurl's global state is made once, before the first handle; libcurl
// never frees it for us and neither do we (the process ends with it).
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A peer that closes the connection while we write must cost an error, not
// the process. libcurl's own SIGPIPE handling (without CURLOPT_NOSIGNAL)
// changes the process-wide disposition and races between threads, so each
// transfer blocks SIGPIPE in its own thread instead and swallows one that
// it caused before unblocking.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        struct timespec zero {};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// A header line is built by text concatenation, so a CR or LF in a value
// would start a header of its own (or a second request) and a NUL would
// cut it short. Horizontal tab is allowed, as in field values generally.
bool ValidHeader(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Exchange {
  CURL* easy = nullptr;
  std::string_view upload;
  size_t sent = 0;
  // Set at the blank line that ends a header block; cleared by the status
  // line of a following block (after an informational 1xx answer).
  bool headersDone = false;
  long status = 0;
  std::string body;
  size_t received = 0;
};

size_t ReadBody(char* buf, size_t size, size_t nitems, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  size_t n = std::min(size * nitems, x->upload.size() - x->sent);
  std::memcpy(buf, x->upload.data() + x->sent, n);
  x->sent += n;
  return n;
}

// libcurl rewinds the body when it has to send the request again, e.g. on
// a kept-alive connection that the server closed meanwhile.
int SeekBody(void* userdata, curl_off_t offset, int origin) {
  auto* x = static_cast<Exchange*>(userdata);
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<size_t>(offset) > x->upload.size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  x->sent = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

size_t ReadHeader(char* line, size_t size, size_t nitems, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t n = size * nitems;
  std::string_view text(line, n);
  if (text.substr(0, 5) == "HTTP/") {
    x->headersDone = false;
    x->body.clear();
    x->received = 0;
  } else if (text == "\r\n" || text == "\n") {
    long code = 0;
    curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &code);
    x->status = code;
    x->headersDone = true;
  }
  return n;
}

size_t WriteBody(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* x = static_cast<Exchange*>(userdata);
  const size_t n = size * nmemb;
  x->received += n;
  if (x->status >= 200 && x->status <= 299) {
    // A success needs no body. A short one is read so that the
    // connection can serve the next request; a long one is not worth
    // waiting for: stopping here drops the connection, the answer stands.
    return x->received > kMaxResponseBody ? 0 : n;
  }
  if (x->body.size() < kMaxResponseBody) {
    x->body.append(data, std::min(n, kMaxResponseBody - x->body.size()));
  }
  return n;
}

}  // namespace

struct CurlClient::Session {
  CurlMulti multi{curl_multi_init()};
  CurlEasy easy{curl_easy_init()};
};

CurlClient::CurlClient(ClientOptions opts) : opts_(std::move(opts)) {
  GlobalInit();
}

CurlClient::~CurlClient() = default;

std::unique_ptr<CurlClient::Session> CurlClient::acquire() const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      std::unique_ptr<Session> s = std::move(idle_.back());
      idle_.pop_back();
      return s;
    }
  }
  auto s = std::make_unique<Session>();
  if (!s->multi || !s->easy) return nullptr;
  return s;
}

void CurlClient::release(std::unique_ptr<Session> session) const {
  // Drops every pointer into the finished exchange (error buffer, callback
  // data) but keeps the connections.
  curl_easy_reset(session->easy.get());
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (idle_.size() < kMaxIdleSessions) {
      idle_.push_back(std::move(session));
      return;
    }
  }
  // A surplus session closes its connections here, outside the lock.
  session.reset();
}

errors::Result<Response> CurlClient::Put(const context::Context& ctx,
                                         const std::string& url,
                                         std::string_view body,
                                         const HeaderList& headers) const {
  const std::string prefix = "PUT " + url + ": ";
  if (ctx.Cancelled()) return errors::Error::Wrap(prefix, ctx.Err());

  CurlSlist list;
  for (const auto& [name, value] : headers) {
    if (!ValidHeader(name, value)) {
      return errors::Error::New(prefix + "invalid value for header " + name);
    }
    if (!AppendHeader(list, (name + ": " + value).c_str())) {
      return errors::Error::New(prefix + "out of memory");
    }
  }
  // libcurl would announce an upload with "Expect: 100-continue" and wait
  // for the server's go-ahead; an empty value removes that header.
  if (!AppendHeader(list, "Expect:")) {
    return errors::Error::New(prefix + "out of memory");
  }

  std::unique_ptr<Session> session = acquire();
  if (!session) return errors::Error::New(prefix + "cannot create a transfer");
  CURL* easy = session->easy.get();
  CURLM* multi = session->multi.get();

  Exchange x;
  x.easy = easy;
  x.upload = body;
  char errbuf[CURL_ERROR_SIZE] = {};
  const long timeoutMs =
      std::max<long>(1, static_cast<long>(opts_.timeout.count()));

  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf));
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  // Only the web API's schemes; anything else is a configuration mistake.
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L));
  set(curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                       static_cast<curl_off_t>(body.size())));
  set(curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadBody));
  set(curl_easy_setopt(easy, CURLOPT_READDATA, &x));
  set(curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, SeekBody));
  set(curl_easy_setopt(easy, CURLOPT_SEEKDATA, &x));
  set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReadHeader));
  set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x));
  set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody));
  set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get()));
  set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs));
  // Threads: no alarm() around name resolution, no process-wide SIGPIPE
  // juggling (see SigpipeGuard).
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  if (!opts_.caFile.empty()) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, opts_.caFile.c_str()));
  }
  if (rc != CURLE_OK) {
    release(std::move(session));
    return errors::Error::New(prefix + curl_easy_strerror(rc));
  }

  bool cancelled = false;
  bool finished = false;
  CURLMcode multiErr = CURLM_OK;
  {
    SigpipeGuard sigpipe;
    MultiAttachment attached(multi, easy);
    if (!attached.ok()) {
      multiErr = CURLM_INTERNAL_ERROR;
    } else {
      // Declared after `attached`, so the callback is gone (and not
      // running) before the handle leaves the multi handle.
      context::Subscription wake(ctx, [multi] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        multiErr = curl_multi_perform(multi, &running);
        if (multiErr != CURLM_OK || running == 0) break;
        if (ctx.Cancelled()) {
          cancelled = true;
          break;
        }
        multiErr = curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
        if (multiErr != CURLM_OK) break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          rc = msg->data.result;
          finished = true;
        }
      }
    }
  }

  long status = x.status;
  if (finished && rc == CURLE_OK && !x.headersDone) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  }
  std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  if (multiErr != CURLM_OK) {
    // A multi handle in an unknown state is not worth keeping.
    session.reset();
  } else {
    release(std::move(session));
  }

  if (x.headersDone && x.status >= 200) {
    return Response{x.status, std::move(x.body)};
  }
  if (cancelled) return errors::Error::Wrap(prefix, ctx.Err());
  if (multiErr != CURLM_OK) {
    return errors::Error::New(prefix + curl_multi_strerror(multiErr));
  }
  if (!finished) return errors::Error::New(prefix + "transfer did not finish");
  if (rc == CURLE_OK) return Response{status, std::move(x.body)};
  return errors::Error::New(prefix + reason);
}

}  // namespace vemra::uploader
