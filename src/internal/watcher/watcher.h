#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/errors/error.h"
#include "internal/watcher/queue.h"

// The file-system change watcher of the daemon: non-recursive watches on
// directories, delivering events and errors through two queues that the
// watch loop waits on together.
namespace vemra::watcher {

/// The operations an event can carry; several may be set at once.
enum Op : uint32_t {
  kCreate = 1u << 0,  // an entry was created in the directory or moved in
  kWrite = 1u << 1,   // a file was written
  kRemove = 1u << 2,  // an entry, or the directory itself, was deleted
  kRename = 1u << 3,  // an entry, or the directory itself, was moved away
  kAttrib = 1u << 4,  // attributes (mode, owner, time stamps) changed
};

/// One change. `path` is the directory path exactly as it was given to
/// Add(), "/" and the entry's name; for a change of the directory itself it
/// is the registered path alone. `ops` is never 0.
struct Event {
  std::string path;
  uint32_t ops = 0;

  bool Has(Op op) const { return (ops & op) != 0; }
};

/// The operations of `ops` as text, e.g. "CREATE|WRITE", for diagnostics.
std::string OpsString(uint32_t ops);

/// A watcher. Add() and Close() are called from one thread (the daemon's
/// main thread); the queues are read from any one thread. The watcher reads
/// the kernel's events on a thread of its own, started when it is made.
class Watcher {
 public:
  virtual ~Watcher() = default;

  /// Starts a non-recursive watch on the directory `dir` (a symbolic link
  /// to a directory is followed). On failure returns an error whose text
  /// names `dir` and the reason; nothing is watched then.
  virtual errors::Error Add(const std::string& dir) = 0;

  /// Events, in the order the kernel reported them.
  virtual Queue<Event>& Events() = 0;
  /// Errors: a failed read of the kernel's event stream, or an overflow of
  /// the kernel's event queue (the lost events are not reported).
  virtual Queue<errors::Error>& Errors() = 0;

  /// Ends every watch and the reading thread, then closes both queues
  /// (undelivered items are dropped). The queues report themselves closed
  /// only from here on. Calling it again does nothing.
  virtual void Close() = 0;
};

/// Makes the platform's watcher (inotify). On failure returns an error
/// naming the reason.
errors::Result<std::unique_ptr<Watcher>> NewWatcher();

}  // namespace vemra::watcher
