/*
 * Builds the multipart/form-data body for a PDF upload. buildMultipartBody opens the file, derives
 * the incident identifier from its name and draws a random boundary. It then writes the identifier
 * part and the file part, reading the whole file into the body. escapeQuotedName applies only to
 * the filename parameter. An open, getrandom or read failure returns an errno-based error and no
 * body.
 */
#include "internal/uploader/multipart.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/helper/paths.h"
#include "internal/helper/unique_fd.h"

namespace vemra::uploader {
namespace {

// Appends the whole content of `fd` to `out`.
errors::Error AppendFile(int fd, const std::string& path, std::string& out) {
  // The fstat size is only a reservation hint, with 128 bytes of slack for the closing framing.
  // The loop reads until end of file, so a failed fstat or a changing size still yields the whole
  // content.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    out.reserve(out.size() + static_cast<size_t>(st.st_size) + 128);
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("read", path, errno);
    }
    if (n == 0) return {};
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::string escapeQuotedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string parsePdfFilename(std::string_view filePath) {
  std::string name = helper::BaseName(filePath);
  // The extension is cut before the underscore, so "x.y_z.pdf" becomes "x.y_z" and then "x.y". A
  // name starting with "." or "_" leaves an empty identifier.
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (size_t us = name.rfind('_'); us != std::string::npos) name.resize(us);
  for (char& c : name) {
    if (c == '-') c = ' ';
  }
  return name;
}

errors::Result<std::string> newBoundary() {
  unsigned char raw[30];
  size_t got = 0;
  while (got < sizeof raw) {
    // getrandom may return fewer bytes than asked, so the loop fills the 30 bytes in pieces and
    // retries after EINTR.
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("getrandom", "", errno);
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof raw);
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

errors::Result<MultipartBody> buildMultipartBody(const std::string& filePath) {
  // The file is opened before the boundary is drawn, so a missing file fails with its open error
  // alone.
  helper::UniqueFd fd(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errors::Error::FromErrno("open", filePath, errno);

  const std::string incidentId = parsePdfFilename(filePath);
  errors::Result<std::string> boundary = newBoundary();
  if (!boundary.ok()) return boundary.err();
  const std::string& b = boundary.value();

  MultipartBody out;
  std::string& body = out.body;
  body += "--" + b + "\r\n";
  body += "Content-Disposition: form-data; name=\"incidentId\"\r\n";
  body += "\r\n";
  body += incidentId;
  body += "\r\n--" + b + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" +
          escapeQuotedName(helper::BaseName(filePath)) + "\"\r\n";
  body += "Content-Type: application/octet-stream\r\n";
  body += "\r\n";
  if (errors::Error err = AppendFile(fd.get(), filePath, body)) return err;
  body += "\r\n--" + b + "--\r\n";
  out.contentType = "multipart/form-data; boundary=" + b;
  return out;
}

}  // namespace vemra::uploader
