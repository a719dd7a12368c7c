/*
 * Implements the Linux watcher with one non-blocking inotify descriptor and an eventfd that is
 * used only to stop it. NewInotifyWatcher makes both descriptors and the two bounded queues, then
 * starts a reading thread that polls inotify and the eventfd together. Deliver splits each read
 * into records, maps their bits to operations, prefixes the path registered in paths_, and pushes
 * the result into the event queue; overflows and failed reads go to the error queue instead. Close
 * marks the watcher closed, signals the eventfd, closes both queues, joins the thread and only
 * then closes the inotify descriptor.
 */
#include "internal/watcher/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace vemra::watcher {

const uint32_t InotifyWatcher::kMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY |
                                       IN_DELETE | IN_DELETE_SELF |
                                       IN_MOVED_FROM | IN_MOVE_SELF | IN_ATTRIB;

namespace {

// Room for many records per read; one record is at most
// sizeof(inotify_event) + NAME_MAX + 1 bytes.
constexpr size_t kReadBufferSize = 16 * 1024;

// A pause after a failed read, so that a lasting fault is reported once a
// second instead of in a tight loop.
constexpr int kReadRetryMs = 1000;

}  // namespace

// Several kernel bits fold into one operation, and bits outside this table, such as IN_IGNORED or
// IN_CLOSE_WRITE, give 0; IN_CREATE|IN_ISDIR yields just kCreate.
uint32_t InotifyWatcher::OpsFromMask(uint32_t mask) {
  uint32_t ops = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= kCreate;
  if (mask & IN_MODIFY) ops |= kWrite;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) ops |= kRemove;
  if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) ops |= kRename;
  if (mask & IN_ATTRIB) ops |= kAttrib;
  return ops;
}

errors::Error InotifyWatcher::OverflowError() {
  return errors::Error::New(
      "inotify event queue overflowed: file events were lost");
}

errors::Result<std::unique_ptr<InotifyWatcher>> NewInotifyWatcher() {
  // IN_NONBLOCK lets ReadLoop treat EAGAIN after a spurious wake of poll as nothing to do.
  UniqueFd fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!fd.valid()) {
    int e = errno;
    if (e == EMFILE) {
      return errors::Error::New(
          "inotify_init1: the per-user limit on inotify instances is reached "
          "(fs.inotify.max_user_instances)");
    }
    return errors::Error::FromErrno("inotify_init1", "", e);
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return errors::Error::FromErrno("eventfd", "", errno);
  auto events = Queue<Event>::New(InotifyWatcher::kQueueCapacity);
  if (!events.ok()) return events.err();
  auto errs = Queue<errors::Error>::New(InotifyWatcher::kQueueCapacity);
  if (!errs.ok()) return errs.err();

  // The watcher is fully built before its thread starts, and it outlives the thread because the
  // destructor calls Close, which joins it.
  std::unique_ptr<InotifyWatcher> w(new InotifyWatcher(
      std::move(fd), std::move(wake), events.take(), errs.take()));
  try {
    w->reader_ = std::thread([raw = w.get()] { raw->ReadLoop(); });
  } catch (const std::system_error& e) {
    return errors::Error::New(std::string("start inotify reader: ") + e.what());
  }
  return w;
}

InotifyWatcher::InotifyWatcher(UniqueFd inotify, UniqueFd wake,
                               std::unique_ptr<Queue<Event>> events,
                               std::unique_ptr<Queue<errors::Error>> errs)
    : fd_(std::move(inotify)),
      wake_(std::move(wake)),
      events_(std::move(events)),
      errors_(std::move(errs)) {}

InotifyWatcher::~InotifyWatcher() { Close(); }

errors::Error InotifyWatcher::Add(const std::string& dir) {
  std::lock_guard<std::mutex> lock(mu_);
  // Refusing here keeps a watch from being added to an inotify descriptor that Close is resetting
  // or has reset.
  if (closed_)
    return errors::Error::New("watch " + dir + ": watcher is closed");
  int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kMask);
  if (wd < 0) {
    int e = errno;
    if (e == ENOSPC) {
      // The kernel's "no space left on device" would send the operator to
      // the wrong place.
      return errors::Error::New(
          "watch " + dir +
          ": the per-user limit on inotify watches is reached "
          "(fs.inotify.max_user_watches)");
    }
    return errors::Error::FromErrno("watch", dir, e);
  }
  // Adding the same directory again returns the kernel's existing watch descriptor, so its entry
  // is overwritten with the newest path.
  paths_[wd] = dir;
  return errors::Error();
}

void InotifyWatcher::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    // Setting closed_ first makes a second Close, including the one from the destructor, return at
    // once, and makes Add refuse.
    closed_ = true;
  }
  uint64_t one = 1;
  // The eventfd write wakes ReadLoop's poll through fds[1] and also ends any WaitForClose pause.
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  // Closing the queues also frees a reading thread that waits for room.
  events_->Close();
  errors_->Close();
  // Joining before fd_.Reset() keeps the reading thread from reading a closed, or reused,
  // descriptor number.
  if (reader_.joinable()) reader_.join();
  fd_.Reset();  // ends every watch
}

bool InotifyWatcher::WaitForClose(int ms) const {
  // The eventfd is never read, so once Close has signalled it, it stays readable and every later
  // poll returns at once.
  struct pollfd p = {wake_.get(), POLLIN, 0};
  int r = ::poll(&p, 1, ms);
  return r > 0;
}

void InotifyWatcher::ReadLoop() {
  std::vector<char> buf(kReadBufferSize);
  struct pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Push fails only on a closed queue, and only Close closes it, so the thread ends.
      if (!errors_->Push(
              errors::Error::FromErrno("wait for inotify events", "", errno))) {
        return;
      }
      if (WaitForClose(kReadRetryMs)) return;
      continue;
    }
    // The wake descriptor takes priority: once Close has signalled, kernel records that are still
    // unread are dropped.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (!errors_->Push(
              errors::Error::FromErrno("read inotify events", "", errno))) {
        return;
      }
      if (WaitForClose(kReadRetryMs)) return;
      continue;
    }
    if (!Deliver(buf.data(), static_cast<size_t>(n))) return;
  }
}

bool InotifyWatcher::Deliver(const char* buf, size_t len) {
  size_t off = 0;
  // Each record is a fixed header followed by ev.len name bytes; the loop stops when fewer bytes
  // than one header remain.
  while (off + sizeof(struct inotify_event) <= len) {
    struct inotify_event ev;
    std::memcpy(&ev, buf + off, sizeof ev);
    const char* name = buf + off + sizeof ev;
    // Example: a 16-byte header with len 16 advances off by 32, so the next header starts right
    // after the padded name.
    off += sizeof ev + ev.len;
    if (off > len) break;  // a torn record; the kernel never writes one

    // The overflow record carries watch descriptor -1, so it must be handled before the table
    // lookup, which would skip it.
    if (ev.mask & IN_Q_OVERFLOW) {
      if (!errors_->Push(OverflowError())) return false;
      continue;
    }
    Event out;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = paths_.find(ev.wd);
      if (it == paths_.end()) continue;
      out.path = it->second;
      // Erasing the entry under mu_ keeps the table in step with the kernel, which may hand the
      // same descriptor number to a later Add.
      if (ev.mask & IN_IGNORED) {
        // The watch has ended (directory deleted, moved away, unmounted).
        paths_.erase(it);
        continue;
      }
    }
    out.ops = OpsFromMask(ev.mask);
    // Skipping records that have no mapped bits keeps every delivered Event's ops non-zero.
    if (out.ops == 0) continue;
    if (ev.len > 0) {
      // The name is padded with NULs up to ev.len.
      out.path += '/';
      // Example: "a.json" padded with NULs to len 16 appends 6 bytes after the slash.
      out.path.append(name, ::strnlen(name, ev.len));
    }
    // Push waits while the event queue is full; meanwhile the kernel holds further records and may
    // overflow, which arrives later as an error.
    if (!events_->Push(std::move(out))) return false;
  }
  return true;
}

}  // namespace vemra::watcher
