/*
 * Builds a watched directory's parts: its cleaned path and a debouncer whose handler first passes
 * through an extension filter, so only files with the route's extension reach the handler.
 */
#include "internal/debouncer/dir_watch.h"

#include "internal/helper/paths.h"
#include "internal/logging/logger.h"
#include "internal/settings/settings.h"
#include "internal/text/utf8.h"

namespace vemra::debouncer {

std::string_view fileExtension(std::string_view path) {
  // Scans backward from the end; a '/' met first means the last element has no dot, so "/d.json/x"
  // gives "".
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

Handler extensionFilter(std::string ext, Handler next) {
  return [ext = std::move(ext), next = std::move(next)](const std::string& p) {
    // Only the path's extension is lowered, so ext must already be lower case.
    if (text::ToLower(fileExtension(p)) == ext) {
      next(p);
      return;
    }
    logging::logger().Debug("Watcher: ignoring file with unexpected extension",
                            {{"file", p}, {"expected_ext", ext}});
  };
}

dirWatch newDirWatch(const std::string& dir, const std::string& ext,
                     Handler handler) {
  dirWatch w;
  w.cleanPath = helper::CleanPath(dir);
  w.debouncer = NewDebouncer(settings::DebounceDuration(),
                             extensionFilter(ext, std::move(handler)));
  return w;
}

}  // namespace vemra::debouncer
