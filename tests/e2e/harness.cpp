/*
 * Starts the binaries under test as child processes and gathers their standard output and error,
 * and also supplies throw-away directories, a log-line parser and file helpers. Process forks,
 * points the child's descriptors at pipes and then execs it. A reader thread moves both pipes into
 * the mutex-guarded buffers in Impl. A writer thread feeds standard input when there is any. Exec
 * wraps one Process with a deadline and a kill. The child must be reaped before the threads are
 * joined, because the pipes reach end of file only when every holder has exited.
 */
#include "e2e/harness.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace vemra::e2e {

// Each of these returns a macro that must be defined when this file is compiled; nothing is looked
// up at run time.
std::string ProductBinary() { return VEMRA_BINARY; }
std::string TestingBinary() { return VEMRA_TESTING_BINARY; }
std::string SourceDir() { return VEMRA_SOURCE_DIR; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR unset or empty the template is "/tmp/vemra-e2e-XXXXXX". mkdtemp rewrites the six
  // X's in place, so it needs a writable, NUL-terminated char buffer rather than the string.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vemra-e2e-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
  // World-traversable so that tests which drop privileges can reach it.
  ::chmod(path_.c_str(), 0755);
}

// Every filesystem call takes the error_code overload, so the destructor never throws and a failed
// step is skipped.
TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests take away write bits).
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only real directories get their bits back, since deleting an entry needs write and search on
    // its parent and not on the entry itself. Symlinks are left alone so that chmod cannot follow
    // a link out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& rel) const { return path_ + "/" + rel; }

PrivateRoot::PrivateRoot() {
  // create_directories also makes the missing parents, such as etc and usr/local.
  std::filesystem::create_directories(dir_ / "etc/systemd/system");
  std::filesystem::create_directories(dir_ / "usr/local/bin");
}

std::string PrivateRoot::ConfigPath() const { return dir_ / "etc/quovex-vemra-connect.json"; }
std::string PrivateRoot::UnitPath() const { return dir_ / "etc/systemd/system/vemra-connect.service"; }
std::string PrivateRoot::InstalledProgramPath() const { return dir_ / "usr/local/bin/vemra-connect"; }
void PrivateRoot::WriteConfig(const std::string& text) const { WriteFile(ConfigPath(), text, 0600); }
std::map<std::string, std::string> PrivateRoot::Env() const { return {{"VEMRA_TEST_ROOT", path()}}; }

namespace {

// Builds the child's environment in three steps: the inherited one, then removals, then overrides.
// A key named in both unsetEnv and env therefore ends up set. The map sorts the output, and for a
// duplicate key in environ the later entry wins.
std::vector<std::string> BuildEnv(const RunOptions& opts) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& k : opts.unsetEnv) env.erase(k);
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers go into v's own buffers, so v must outlive the result and stay unchanged. The
// trailing nullptr is the terminator execve expects.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// This build's own ELF machine, to recognise the program's binaries.
#if defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#elif defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#else
constexpr uint16_t kOwnMachine = EM_NONE;
#endif

// The first 20 bytes hold the magic number (bytes 0 to 3) and e_machine (bytes 18 and 19). A file
// that cannot be opened, or is shorter than that, counts as not matching.
bool IsOwnMachineELF(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char h[20] = {};
  bool full = ::read(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h);
  ::close(fd);
  // e_machine is little-endian on every target of this program.
  return full && h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F' &&
         (h[18] | (h[19] << 8)) == kOwnMachine;
}

// A cross-built test run executes under qemu-user without binfmt_misc (a
// container rarely has it), so the kernel refuses to exec the program's own
// foreign binaries. VEMRA_TEST_EMULATOR (the build sets it for cross test
// runs, e.g. "/usr/bin/qemu-aarch64") is put in front of every child that is
// an ELF of this build's machine; host programs (python3, openssl, shells)
// run as they are.
std::vector<std::string> WithEmulator(std::vector<std::string> argv) {
  // The variable is split on whitespace, so it may carry options. For example, "qemu-aarch64 -L
  // /sysroot" puts three words in front of the original argv. argv[0] is checked as given, with no
  // PATH search, which matches execve.
  const char* emu = std::getenv("VEMRA_TEST_EMULATOR");
  if (emu == nullptr || *emu == '\0' || argv.empty() || !IsOwnMachineELF(argv[0])) return argv;
  std::vector<std::string> out;
  std::istringstream words(emu);
  for (std::string w; words >> w;) out.push_back(w);
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace

// Shared between the Process and its reader thread, which holds the raw pointer; the destructor
// joins that thread before deleting it.
struct Process::Impl {
  mutable std::mutex mu;  // guards out, err, done
  mutable std::condition_variable cv;
  std::string out, err;
  bool done = false;  // both pipes reached end of file
  int outFd = -1, errFd = -1, inFd = -1;
  std::thread reader, writer;
  // reaped and status are used only by the owning thread (Running, Wait, the destructor), so they
  // sit outside mu.
  bool reaped = false;
  int status = 0;
};

// Argument and environment arrays are built before fork because the child may only make
// async-signal-safe calls, and allocating there could deadlock.
Process::Process(const std::vector<std::string>& argvIn, const RunOptions& opts)
    : impl_(new Impl) {
  std::vector<std::string> argv = WithEmulator(argvIn);
  std::vector<std::string> envStrings = BuildEnv(opts);
  std::vector<char*> cargv = CStrings(argv);
  std::vector<char*> cenv = CStrings(envStrings);

  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  // Every pipe end is close-on-exec. dup2 clears that flag on descriptors 0 to 2, so only those
  // survive exec, and the pipes of other live Process objects stay out of this child.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
  if (opts.stdinData && ::pipe2(inPipe, O_CLOEXEC) != 0) std::abort();

  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    // Child: only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    int in = opts.stdinData ? inPipe[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    // The signal mask and ignored dispositions are inherited across exec, so both are reset to
    // give the program a default signal state.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // Groups are dropped before the uid because a non-root process can no longer change its gid.
    // Exit code 126 marks a failed identity change, and 127 a failed exec.
    if (opts.gid) {
      ::setgroups(0, nullptr);
      if (::setgid(*opts.gid) != 0) ::_exit(126);
    }
    if (opts.uid && ::setuid(*opts.uid) != 0) ::_exit(126);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's copies of the write ends must be closed, or the reader would never see end of
  // file.
  impl_->outFd = outPipe[0];
  impl_->errFd = errPipe[0];
  if (opts.stdinData) {
    ::close(inPipe[0]);
    impl_->inFd = inPipe[1];
    // The thread owns a copy of the data and closes the pipe when done, which gives the child end
    // of file on standard input. Any other write error, such as the child closing its end, ends
    // the feed early.
    impl_->writer = std::thread([fd = inPipe[1], data = *opts.stdinData] {
      size_t off = 0;
      while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
  // A 64 KiB stack buffer per read. `open` counts the pipes not yet at end of file.
  impl_->reader = std::thread([impl = impl_] {
    struct pollfd fds[2] = {{impl->outFd, POLLIN, 0}, {impl->errFd, POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // At end of file poll reports POLLHUP, and the following read returns 0, which closes that
        // side.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        // After an interrupted read the loop moves on, and the next poll retries that descriptor.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          continue;
        }
        // Each chunk is appended under the lock and wakes WaitForOutput to check again.
        std::lock_guard<std::mutex> lock(impl->mu);
        (i == 0 ? impl->out : impl->err).append(buf, static_cast<size_t>(n));
        impl->cv.notify_all();
      }
    }
    // done is set only after both pipes close, which ends any wait in WaitForOutput.
    std::lock_guard<std::mutex> lock(impl->mu);
    impl->done = true;
    impl->cv.notify_all();
  });
}

// The group kill reaches descendants that might still hold the pipes open. The direct kill covers
// a child that has not yet run setpgid, where kill(-pid) finds no group. waitpid then blocks until
// the child is gone.
Process::~Process() {
  if (!impl_->reaped) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  if (impl_->reader.joinable()) impl_->reader.join();
  if (impl_->writer.joinable()) impl_->writer.join();
  delete impl_;
}

std::string Process::Out() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->out;
}

std::string Process::Err() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->err;
}

bool Process::WaitForOutput(const std::string& needle, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  // The predicate also stops at end of output. The second search tells "found" apart from "ended
  // without it".
  return impl_->cv.wait_for(lock, timeout, [&] {
    return impl_->out.find(needle) != std::string::npos || impl_->done;
  }) && impl_->out.find(needle) != std::string::npos;
}

// Only the child receives the signal, not its process group.
void Process::Signal(int sig) const { ::kill(pid_, sig); }

// A finished child is reaped here and its status cached, so a later Wait still reports it.
bool Process::Running() const {
  if (impl_->reaped) return false;
  int st;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    impl_->reaped = true;
    impl_->status = st;
    return false;
  }
  return true;
}

// Polls every 5 ms instead of calling a blocking waitpid so the timeout applies. The child is not
// killed when time runs out.
std::optional<RunResult> Process::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->reaped) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      impl_->reaped = true;
      impl_->status = st;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child is gone; its pipes close once its own children are gone too.
  ::kill(-pid_, SIGKILL);
  if (impl_->reader.joinable()) impl_->reader.join();
  if (impl_->writer.joinable()) impl_->writer.join();
  RunResult res;
  res.out = Out();
  res.err = Err();
  // After a signal, exitCode stays -1; after a normal exit, signal stays 0.
  if (WIFEXITED(impl_->status)) res.exitCode = WEXITSTATUS(impl_->status);
  if (WIFSIGNALED(impl_->status)) res.signal = WTERMSIG(impl_->status);
  return res;
}

// The binary becomes argv[0], followed by args.
RunResult Exec(const std::vector<std::string>& args, const RunOptions& opts) {
  std::vector<std::string> argv;
  argv.push_back(opts.binary.empty() ? TestingBinary() : opts.binary);
  argv.insert(argv.end(), args.begin(), args.end());
  Process p(argv, opts);
  auto res = p.Wait(opts.timeout);
  if (!res) {
    // On timeout only the child is sent SIGKILL, then given ten more seconds. If it is still
    // unreaped, the result has empty output, and the destructor does the final kill and blocking
    // reap.
    p.Signal(SIGKILL);
    res = p.Wait(std::chrono::seconds(10));
    if (!res) res = RunResult{};
    res->timedOut = true;
  }
  return *res;
}

// opts is taken by value, so the caller's copy is untouched. Root entries override keys of the
// same name in opts.env.
RunResult ExecIn(const PrivateRoot& root, const std::vector<std::string>& args, RunOptions opts) {
  for (const auto& [k, v] : root.Env()) opts.env[k] = v;
  if (opts.binary.empty()) opts.binary = TestingBinary();
  return Exec(args, opts);
}

// Returns the first match. A missing key and an empty value both yield "".
std::string LogLine::Attr(const std::string& key) const {
  for (const auto& [k, v] : attrs) {
    if (k == key) return v;
  }
  return "";
}

namespace {

// Reads one value at s[i]: bare up to the next blank, or a quoted string
// with backslash escapes. Returns false on malformed input.
bool ReadValue(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  if (i < s.size() && s[i] == '"') {
    ++i;
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\') {
        if (++i >= s.size()) return false;
        char c = s[i];
        switch (c) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case 'x':
            // Two hex digits must follow and still leave room for the closing quote. For "\x41", i
            // sits on 'x', the digits parse to 65, and i += 2 lands on the last digit, which the
            // ++i below steps past.
            if (i + 2 >= s.size()) return false;
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
            break;
          default: out += '\\'; out += c;  // \u, \a ...: kept raw
        }
        ++i;
        continue;
      }
      out += s[i++];
    }
    // Reaching the end without a closing quote is malformed.
    if (i >= s.size()) return false;
    ++i;
    return true;
  }
  // A bare value must be non-empty and contain no quote or '='. For example, the value in "a=b=c"
  // fails at the second '='.
  size_t start = i;
  while (i < s.size() && s[i] != ' ') {
    if (s[i] == '"' || s[i] == '=') return false;
    ++i;
  }
  out = s.substr(start, i - start);
  return !out.empty();
}

}  // namespace

// Each line must begin with the fields time, level and msg, in that order; later fields go to
// attrs. Unparseable lines are reported and dropped, while lines with a bad time or level are
// reported but kept.
std::vector<LogLine> ParseLog(const std::string& out) {
  std::vector<LogLine> lines;
  std::istringstream in(out);
  std::string raw;
  while (std::getline(in, raw)) {
    LogLine line;
    line.raw = raw;
    size_t i = 0;
    bool ok = true;
    std::vector<std::pair<std::string, std::string>> fields;
    while (i < raw.size() && ok) {
      size_t eq = raw.find('=', i);
      if (eq == std::string::npos) { ok = false; break; }
      std::string key = raw.substr(i, eq - i);
      i = eq + 1;
      std::string value;
      ok = ReadValue(raw, i, value);
      fields.emplace_back(key, value);
      // Fields are separated by exactly one space. A single trailing space simply ends the loop.
      if (i < raw.size()) {
        if (raw[i] != ' ') { ok = false; break; }
        ++i;
      }
    }
    if (!ok || fields.size() < 3 || fields[0].first != "time" || fields[1].first != "level" ||
        fields[2].first != "msg") {
      ADD_FAILURE() << "not a log line: " << raw;
      continue;
    }
    line.time = fields[0].second;
    line.level = fields[1].second;
    line.msg = fields[2].second;
    line.attrs.assign(fields.begin() + 3, fields.end());
    // RFC 3339 with milliseconds and an offset.
    const std::string& t = line.time;
    // Layout is YYYY-MM-DDThh:mm:ss.mmm followed by either Z (24 characters in total) or ±hh:mm
    // (29 characters); substr(23) equals "Z" only at exactly 24.
    bool timeOk = t.size() >= 24 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' &&
                  t[16] == ':' && t[19] == '.' &&
                  (t.substr(23) == "Z" || ((t[23] == '+' || t[23] == '-') && t.size() == 29));
    if (!timeOk) ADD_FAILURE() << "bad time in: " << raw;
    // Levels must be exact upper-case matches.
    if (line.level != "DEBUG" && line.level != "INFO" && line.level != "WARN" && line.level != "ERROR") {
      ADD_FAILURE() << "bad level in: " << raw;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// mode applies only when the file is created, and the process umask still masks it; an existing
// file keeps its mode. A failed or zero-length write ends the loop silently.
void WriteFile(const std::string& path, const std::string& data, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    return;
  }
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace vemra::e2e
