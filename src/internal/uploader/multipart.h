#pragma once

#include <string>
#include <string_view>

#include "internal/errors/error.h"

// The PDF upload body: a form-data multipart form with the incident
// identifier (taken from the file name) and the file itself.
namespace vemra::uploader {

struct MultipartBody {
  std::string body;         // the whole form, framing included
  std::string contentType;  // "multipart/form-data; boundary=<boundary>"
};

/// Builds the form for the file at `filePath` with a fresh random boundary:
/// a field "incidentId" holding parsePdfFilename(filePath) unescaped, then a
/// part "file" named after the file's base name with the file's bytes as
/// they are (an empty file gives an empty part). The whole file is read into
/// memory. Returns the open or read error of the file unchanged.
errors::Result<MultipartBody> buildMultipartBody(const std::string& filePath);

/// The incident identifier of a PDF: the base name without its extension
/// (cut at the last "."), then without the text from the last "_" on, with
/// every "-" turned into a blank. May be empty; cannot fail.
std::string parsePdfFilename(std::string_view filePath);

/// A name as it may stand between the quotes of a Content-Disposition
/// parameter: "\" -> "\\", '"' -> "\"", CR -> "%0D", LF -> "%0A"; every other
/// byte unchanged.
std::string escapeQuotedName(std::string_view name);

/// 60 lower-case hex digits from 30 bytes of the kernel's CSPRNG.
errors::Result<std::string> newBoundary();

}  // namespace vemra::uploader
