#include "internal/helper/prompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/text/utf8.h"

namespace vemra::helper {

std::string LineReader::ReadLine() {
  std::string line;
  for (;;) {
    if (begin_ < end_) {
      const char* start = buf_.data() + begin_;
      const void* nl = std::memchr(start, '\n', end_ - begin_);
      size_t take =
          nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1
             : end_ - begin_;
      line.append(start, take);
      begin_ += take;
      if (nl) return line;
    }
    if (eof_) return line;
    begin_ = end_ = 0;
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return line;
    }
    end_ = static_cast<size_t>(n);
  }
}

LineReader& stdinReader() {
  static LineReader* reader = new LineReader(STDIN_FILENO);  // never destroyed
  return *reader;
}

namespace {

// The terminal settings to put back when a signal ends the process while
// echo is off; written before the handlers are installed.
struct termios savedTermios;
int savedTermiosFd = -1;

void RestoreTerminalAndDie(int sig) {
  ::tcsetattr(savedTermiosFd, TCSANOW, &savedTermios);
  ::raise(sig);  // the disposition was reset to the default on entry
}

// Turns off the echo of a terminal for one answer and puts it back on
// every way out, an interrupting signal included. The line feed that ends
// the answer is still echoed (ECHONL), so the next output starts on a new
// line as usual. Does nothing when `fd` is not a terminal.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    struct termios t;
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) return;
    savedTermios = t;
    savedTermiosFd = fd;
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndDie;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignals; ++i)
      ::sigaction(kSignalList[i], &sa, &oldActions_[i]);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_lflag |= ECHONL;
    // TCSANOW: answers typed ahead must stay in the input queue.
    if (::tcsetattr(fd, TCSANOW, &t) == 0) fd_ = fd;
  }
  ~EchoOff() {
    if (savedTermiosFd < 0) return;
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &savedTermios);
    for (size_t i = 0; i < kSignals; ++i)
      ::sigaction(kSignalList[i], &oldActions_[i], nullptr);
    savedTermiosFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr size_t kSignals = 4;
  static constexpr int kSignalList[kSignals] = {SIGINT, SIGTERM, SIGHUP,
                                                SIGQUIT};
  struct sigaction oldActions_[kSignals] {};
  int fd_ = -1;
};

}  // namespace

std::string PromptField(LineReader& in, std::FILE* out, std::string_view prompt,
                        std::string_view current, bool optional, bool secret) {
  std::string text(prompt);
  if (current.empty()) {
    text += ": ";
  } else {
    text += " [";
    text += secret ? kSecretMask : current;
    text += optional ? "] (- to clear): " : "]: ";
  }
  std::fwrite(text.data(), 1, text.size(), out);
  // A terminal must show the prompt before the read blocks.
  std::fflush(out);

  std::string line;
  if (secret) {
    EchoOff echoOff(in.fd());
    line = in.ReadLine();
  } else {
    line = in.ReadLine();
  }
  std::string_view answer = text::TrimSpace(line);
  if (answer.empty()) return std::string(current);
  if (optional && answer == "-") return {};
  return std::string(answer);
}

std::string PromptField(std::string_view prompt, std::string_view current,
                        bool optional, bool secret) {
  return PromptField(stdinReader(), stdout, prompt, current, optional, secret);
}

}  // namespace vemra::helper
