#include "internal/update/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "internal/cli/platform.h"
#include "internal/helper/paths.h"
#include "internal/helper/process.h"
#include "internal/helper/unique_fd.h"
#include "internal/install/unit.h"
#include "internal/settings/settings.h"
#include "internal/update/release.h"
#include "internal/update/verify.h"

namespace vemra::update {
namespace {

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Removes a temporary file on every way out unless released. Errors are
// not reported: the operator is already reading the failure that sent us
// out, and there is nothing more to do about the file.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!released_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Release() { released_ = true; }

 private:
  std::string path_;
  bool released_ = false;
};

// Fetches `url` into `dest` with curl: redirects followed, an HTTP error
// status (400 and up) is a failure, the address is the last argument.
// -q keeps a .curlrc from changing any of that; --globoff keeps brackets
// and braces in the address literal.
errors::Error Download(const std::string& url, const std::string& dest) {
  // A leftover file (or link) of that name is replaced, never written
  // through.
  ::unlink(dest.c_str());
  return helper::RunQuiet("curl", {"-q", "--globoff", "-fsL", "-o", dest, url});
}

// Reads the start of a checksum file; it holds one line.
errors::Result<std::string> ReadSmallFile(const std::string& path) {
  helper::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errors::Error::FromErrno("open", path, errno);
  char buf[4096];
  std::string out;
  while (out.size() < sizeof buf) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf - out.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The checksum published beside the release, then the file itself.
errors::Error Verify(const std::string& url, const std::string& file,
                     const std::string& checksumFile) {
  if (errors::Error err = Download(url + ".sha256", checksumFile)) {
    return errors::Error::Wrap("cannot download checksum: ", err);
  }
  errors::Result<std::string> text = ReadSmallFile(checksumFile);
  if (!text.ok()) return text.err();
  errors::Result<std::string> want = ParseChecksum(text.value());
  if (!want.ok()) return want.err();
  errors::Result<std::string> got = FileSHA256(file);
  if (!got.ok()) return got.err();
  if (got.value() != want.value()) {
    return errors::Error::New("checksum mismatch (expected " + want.value() +
                              ", got " + got.value() + ")");
  }
  return CheckExecutable(file);
}

// Makes the verified file executable and durable, then moves it over the
// installed program in one step. On a card that loses power right after,
// the program is either the old one or the whole new one.
errors::Error PutInPlace(const std::string& tmp, const std::string& installed) {
  {
    helper::UniqueFd fd(::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errors::Error::FromErrno("open", tmp, errno);
    if (::fchmod(fd.get(), 0755) != 0) {
      return errors::Error::FromErrno("chmod", tmp, errno);
    }
    if (::fsync(fd.get()) != 0)
      return errors::Error::FromErrno("sync", tmp, errno);
  }
  if (::rename(tmp.c_str(), installed.c_str()) != 0) {
    return errors::Error::FromErrno("rename", tmp + " " + installed, errno);
  }
  // Makes the rename itself durable; the new program is in place either
  // way, so a failure here is not worth reporting.
  helper::UniqueFd dir(::open(helper::DirPart(installed).c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace

void RunUpdate(const std::string& version) {
  const std::string effective = version.empty() ? "latest" : version;
  std::printf("Downloading version %s for architecture %s...\n",
              effective.c_str(), cli::ArchName());

  const std::string url =
      DownloadURL(settings::ReleaseBase(), effective, cli::ArchName());
  const std::string installed = settings::InstalledProgramPath();
  const std::string dir = helper::DirPart(installed);
  TempFile tmp(helper::JoinPath(dir, "vemra-connect.tmp"));
  TempFile checksum(helper::JoinPath(dir, "vemra-connect.tmp.sha256"));

  if (errors::Error err = Download(url, tmp.path())) {
    PrintLine("Download failed: " + err.Text());
    return;
  }
  if (errors::Error err = Verify(url, tmp.path(), checksum.path())) {
    PrintLine("Verification failed: " + err.Text());
    return;
  }
  if (errors::Error err = PutInPlace(tmp.path(), installed)) {
    PrintLine("Update failed: " + err.Text());
    return;
  }
  tmp.Release();

  PrintLine("Update successful. Restarting service...");
  // A service that was never installed cannot be restarted; the new
  // program is in place all the same, so nothing is said about it.
  (void)helper::RunSystemctl({"restart", install::kServiceName});
}

}  // namespace vemra::update
