/*
 * Turns a JSON record file into the JSON request body. buildJSONBody reads the file, rejects blank
 * or non-object content, and decodes it. applyMapping then copies each value named by
 * defaultFieldMapping's dotted source paths into the output under its output key, and adds an
 * incidentInformed list built from the record's departments and vehicles.
 */
#include "internal/mapper/mapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "internal/helper/paths.h"
#include "internal/helper/unique_fd.h"
#include "internal/text/utf8.h"

namespace vemra::mapper {
namespace {

errors::Result<std::string> readWholeFile(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a writer if the path is a FIFO.
  helper::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return errors::Error::FromErrno("open", path, errno);
  std::string content;
  struct stat st;
  // The size is only a hint for reserve. Reading continues to end-of-file, so a file that grows or
  // reports zero size is still read fully.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Error::FromErrno("read", path, errno);
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return content;
}

// The member `key` of `v` if it is a string, else nullptr.
const std::string* textMember(const json::Value& v, std::string_view key) {
  const json::Value* member = v.Find(key);
  return member != nullptr && member->IsString() ? &member->AsString()
                                                 : nullptr;
}

}  // namespace

// This walks a dotted path one segment at a time. For example, "a.b" finds "a", requires it to be
// an object, and then returns its member "b" of any type. A missing segment or a null start gives
// nullptr.
const json::Value* resolvePath(const json::Value* data, std::string_view path) {
  for (;;) {
    if (data == nullptr) return nullptr;
    const size_t dot = path.find('.');
    const json::Value* member = data->Find(path.substr(0, dot));
    if (member == nullptr || dot == std::string_view::npos) return member;
    if (!member->IsObject()) return nullptr;
    data = member;
    path.remove_prefix(dot + 1);
  }
}

json::Array buildInformed(const json::Value* source) {
  json::Array departments;
  if (source == nullptr) return departments;
  const json::Value* list = source->Find("caseDepartments");
  if (list == nullptr || !list->IsArray()) return departments;
  for (const json::Value& department : list->AsArray()) {
    if (!department.IsObject()) continue;
    const std::string* name = textMember(department, "viewName");
    // Departments without a non-empty viewName are dropped, along with their vehicles.
    if (name == nullptr || name->empty()) continue;
    json::Array names;
    const json::Value* vehicles = department.Find("caseVehicles");
    if (vehicles != nullptr && vehicles->IsArray()) {
      for (const json::Value& vehicle : vehicles->AsArray()) {
        if (!vehicle.IsObject()) continue;
        const std::string* vehicleName = textMember(vehicle, "viewName");
        if (vehicleName != nullptr && !vehicleName->empty()) {
          names.emplace_back(*vehicleName);
        }
      }
    }
    json::Object entry;
    entry.emplace_back("department", json::Value(*name));
    // With no named vehicles, "vehicles" gets a default Value instead of an empty array. For
    // example, vehicles [{"viewName":""},{"viewName":"V1"}] give ["V1"].
    entry.emplace_back("vehicles", names.empty()
                                       ? json::Value()
                                       : json::Value(std::move(names)));
    departments.emplace_back(std::move(entry));
  }
  return departments;
}

json::Value applyMapping(const json::Value* source) {
  json::Object output;
  for (const FieldMapping& row : defaultFieldMapping) {
    if (const json::Value* v = resolvePath(source, row.sourcePath)) {
      // Output keys follow the table's order. Unresolved paths are left out, and each found value
      // is deep-copied.
      output.emplace_back(std::string(row.outputKey), *v);
    }
  }
  json::Array informed = buildInformed(source);
  if (!informed.empty()) {
    output.emplace_back("incidentInformed", json::Value(std::move(informed)));
  }
  return json::Value(std::move(output));
}

errors::Result<std::string> buildJSONBody(const std::string& filePath) {
  auto content = readWholeFile(filePath);
  if (!content.ok()) return content.err();
  // A blank file is reported as empty before decoding is attempted.
  if (text::IsBlank(content.value())) return errors::ErrEmptyFile();

  const std::string prefix =
      "invalid JSON in " + helper::BaseName(filePath) + ": ";
  auto record = json::Decode(content.value());
  if (!record.ok()) return errors::Error::Wrap(prefix, record.err());
  const json::Value& root = record.value();
  // A top-level null is accepted and mapped as having no source, which yields an empty object.
  if (!root.IsObject() && !root.IsNull()) {
    return errors::Error::Wrap(
        prefix, json::TypeMismatch("top-level value", root, "an object"));
  }
  return json::Encode(applyMapping(root.IsNull() ? nullptr : &root));
}

}  // namespace vemra::mapper
