#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/debouncer/debouncer.h"

namespace vemra::debouncer {

/// One watched directory: its lexically cleaned path (registered with the
/// watcher and compared with the directories of events) and its debouncer.
struct dirWatch {
  std::string cleanPath;
  std::shared_ptr<Debouncer> debouncer;
};

/// Cleans `dir`, wraps `handler` in the extension filter for `ext` (lower
/// case, with its dot: ".json", ".pdf") and makes the debouncer with
/// settings::DebounceDuration(). Touches no file.
dirWatch newDirWatch(const std::string& dir, const std::string& ext,
                     Handler handler);

/// The extension of the last path element: from its last "." to the end,
/// or "" when that element has no ".".
std::string_view fileExtension(std::string_view path);

/// A handler that passes a path on to `next` when its extension, lower-cased
/// (Unicode), equals `ext`, and otherwise logs the DEBUG line "Watcher:
/// ignoring file with unexpected extension".
Handler extensionFilter(std::string ext, Handler next);

}  // namespace vemra::debouncer
