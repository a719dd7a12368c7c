#pragma once

#include <curl/curl.h>

#include <memory>

// Owners of libcurl's handles, so that every handle is released on every
// path out of the code that made it.
namespace vemra::uploader {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

/// Appends `line` to the list held by `list`; false when out of memory (the
/// list is then unchanged).
inline bool AppendHeader(CurlSlist& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

/// Keeps an easy handle attached to a multi handle for its scope.
class MultiAttachment {
 public:
  MultiAttachment(CURLM* multi, CURL* easy)
      : multi_(multi),
        easy_(easy),
        ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
  ~MultiAttachment() {
    if (ok_) curl_multi_remove_handle(multi_, easy_);
  }
  MultiAttachment(const MultiAttachment&) = delete;
  MultiAttachment& operator=(const MultiAttachment&) = delete;
  bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_;
};

}  // namespace vemra::uploader
