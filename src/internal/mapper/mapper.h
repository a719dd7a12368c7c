#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/json/json.h"

// Translation of a dropped incident record from the dropping system's field
// vocabulary into the API's incident vocabulary, and the JSON body built
// from a record file. Only the mapped fields and the condensed list of
// alerted departments reach the API; every other member is dropped.
//
// Everything here is stateless and safe to call from any thread.
namespace vemra::mapper {

/// One row of the translation: the output key and the source path that
/// feeds it. A source path is one key or several keys joined by "." that
/// lead through nested objects; keys compare byte for byte.
struct FieldMapping {
  std::string_view outputKey;
  std::string_view sourcePath;
};

/// The translation table, fixed at build time and read-only.
inline constexpr std::array<FieldMapping, 8> defaultFieldMapping{{
    {"incidentId", "casenumber"},
    {"incidentTitle", "caseheadword"},
    {"incidentStart", "casetime"},
    {"incidentCategory", "casecategory"},
    {"incidentLocation", "caselocation"},
    {"incidentLatitude", "caselat"},
    {"incidentLongitude", "caselon"},
    {"incidentInfo", "caseinfo"},
}};

/// The value at `path` inside `data`, or nullptr when it is not found: when
/// `data` is nullptr or not an object, when a key is missing, or when a key
/// before the last leads to something other than an object. A member whose
/// value is null is found (the result points at the null). Of a duplicated
/// key the last occurrence counts. The result points into `data` and lives
/// as long as it.
const json::Value* resolvePath(const json::Value* data, std::string_view path);

/// The output object for the record `source` (nullptr for an absent
/// record): every output key of defaultFieldMapping whose source path is
/// found, with a copy of the value whatever its type, plus
/// "incidentInformed" when buildInformed yields at least one department.
json::Value applyMapping(const json::Value* source);

/// The alerted departments of `source` in source order: one object
/// {"department": name, "vehicles": [names...] or null} for each element
/// of source's "caseDepartments" array that is an object with a non-empty
/// text "viewName". Vehicles are the non-empty text "viewName"s of the
/// object elements of its "caseVehicles" array; null when there is none,
/// never an empty array. Names are taken as they are (not trimmed).
/// Empty when "caseDepartments" is missing or not an array, or `source` is
/// nullptr or not an object.
json::Array buildInformed(const json::Value* source);

/// The request body for the record file at `filePath`: the file read whole,
/// decoded, translated by applyMapping and encoded in the compact wire form.
/// A top-level null translates into "{}". On failure returns:
/// - the open/read error ("open <path>: <reason>", "read <path>: <reason>");
/// - errors::ErrEmptyFile() itself, not wrapped, when the content is empty
///   or only Unicode white space (a byte-order mark is not white space);
/// - "invalid JSON in <base name>: <cause>" when the content does not
///   decode or its top-level value is neither an object nor null; the
///   decoder's error stays reachable as the cause.
/// The file is only read; it is opened non-blocking so that a FIFO dropped
/// into the directory cannot stall the caller.
errors::Result<std::string> buildJSONBody(const std::string& filePath);

}  // namespace vemra::mapper
