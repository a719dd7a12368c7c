/*
 * Platform-neutral helpers: the text form of operation bits, and the factory that hands out the
 * inotify watcher as a Watcher.
 */
#include "internal/watcher/watcher.h"

#include "internal/watcher/inotify_watcher.h"

namespace vemra::watcher {

std::string OpsString(uint32_t ops) {
  static const struct {
    Op op;
    const char* name;
  } kNames[] = {{kCreate, "CREATE"},
                {kWrite, "WRITE"},
                {kRemove, "REMOVE"},
                {kRename, "RENAME"},
                {kAttrib, "CHMOD"}};
  std::string out;
  // Names come in table order joined by '|', so kWrite|kCreate gives "CREATE|WRITE", and 0 gives
  // an empty string.
  for (const auto& n : kNames) {
    if ((ops & n.op) == 0) continue;
    if (!out.empty()) out += '|';
    out += n.name;
  }
  return out;
}

errors::Result<std::unique_ptr<Watcher>> NewWatcher() {
  auto w = NewInotifyWatcher();
  if (!w.ok()) return w.err();
  return std::unique_ptr<Watcher>(w.take());
}

}  // namespace vemra::watcher
