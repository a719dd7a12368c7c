#include "internal/validate/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "internal/helper/paths.h"
#include "internal/json/json.h"
#include "internal/settings/settings.h"
#include "internal/text/utf8.h"

namespace vemra::validate {
namespace {

struct FieldSlot {
  const char* key;
  std::string Config::*field;
};

// In the order of the record and of the written file.
constexpr FieldSlot kFields[] = {
    {"api_key", &Config::ApiKey},
    {"api_url", &Config::ApiUrl},
    {"pdf_dir", &Config::PdfDir},
    {"json_dir", &Config::JsonDir},
    {"quarantine_dir", &Config::QuarantineDir},
};

// Simple case folding of one character onto ASCII lower case. Besides the
// ASCII letters only two characters fold onto an ASCII letter: KELVIN SIGN
// onto "k" and LATIN SMALL LETTER LONG S onto "s".
char32_t FoldToASCII(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp - 'A' + 'a';
  if (cp == 0x212A) return 'k';
  if (cp == 0x17F) return 's';
  return cp;
}

// True when `key` equals the (ASCII lower-case) field name under Unicode
// simple case folding.
bool EqualFold(std::string_view key, std::string_view field) {
  size_t i = 0;
  for (char f : field) {
    if (i >= key.size()) return false;
    text::Rune r = text::DecodeRune(key, i);
    if (r.cp == text::Rune::kInvalid ||
        FoldToASCII(r.cp) != static_cast<char32_t>(f)) {
      return false;
    }
    i += r.len;
  }
  return i == key.size();
}

const FieldSlot* FindField(std::string_view key) {
  for (const FieldSlot& f : kFields) {
    if (key == f.key) return &f;
  }
  for (const FieldSlot& f : kFields) {
    if (EqualFold(key, f.key)) return &f;
  }
  return nullptr;
}

// Fills `cfg` from a decoded document. Members are taken in document order,
// so the last of several members for one field wins; a null leaves the
// field as it is; a value of another type is an error, but the remaining
// members are still taken.
errors::Error FillConfig(const json::Value& doc, Config& cfg) {
  if (doc.IsNull()) return {};
  if (!doc.IsObject()) {
    return errors::Error::New(std::string("json: cannot unmarshal ") +
                              doc.TypeName() +
                              " into the configuration object");
  }
  errors::Error first;
  for (const auto& [key, value] : doc.AsObject()) {
    const FieldSlot* slot = FindField(key);
    if (slot == nullptr || value.IsNull()) continue;
    if (!value.IsString()) {
      if (!first) {
        first = errors::Error::New(
            std::string("json: cannot unmarshal ") + value.TypeName() +
            " into configuration field \"" + slot->key + "\" of type string");
      }
      continue;
    }
    cfg.*(slot->field) = value.AsString();
  }
  return first;
}

errors::Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Error::FromErrno("open", path, errno);
  std::string data;
  char buf[8192];
  errors::Error err;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errors::Error::FromErrno("read", path, errno);
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (err) return err;
  return data;
}

bool SameDir(const std::string& a, const std::string& b) {
  return helper::CleanPath(a) == helper::CleanPath(b);
}

}  // namespace

errors::Result<Config> LoadConfig() {
  Config cfg;
  const std::string path = settings::ConfigPath();
  errors::Result<std::string> data = ReadWholeFile(path);
  if (!data.ok()) return {cfg, data.err()};

  errors::Result<json::Value> doc = json::Decode(data.value());
  if (!doc.ok()) return {cfg, doc.err()};
  if (errors::Error err = FillConfig(doc.value(), cfg)) return {cfg, err};

  if (errors::Error err = NormalizeConfig(cfg)) return {cfg, err};
  return cfg;
}

errors::Error NormalizeConfig(Config& cfg) {
  errors::Result<std::string> base = normalizeBaseURL(cfg.ApiUrl);
  if (!base.ok())
    return errors::Error::Wrap("api_url is invalid: ", base.err());
  cfg.ApiUrl = base.take();
  return {};
}

errors::Error ValidateConfig(const Config& cfg) {
  std::vector<std::string> problems;

  if (text::IsBlank(cfg.ApiKey))
    problems.push_back("api_key must not be empty");
  if (text::IsBlank(cfg.ApiUrl)) {
    problems.push_back("api_url must not be empty");
  } else if (errors::Result<std::string> base = normalizeBaseURL(cfg.ApiUrl);
             !base.ok()) {
    problems.push_back("api_url is invalid: " + base.err().Text());
  }
  const bool pdfSet = !text::IsBlank(cfg.PdfDir);
  const bool jsonSet = !text::IsBlank(cfg.JsonDir);
  const bool quarantineSet = !text::IsBlank(cfg.QuarantineDir);
  if (!jsonSet) problems.push_back("json_dir must not be empty");
  if (pdfSet && jsonSet && SameDir(cfg.PdfDir, cfg.JsonDir)) {
    problems.push_back("pdf_dir and json_dir must be different directories");
  }
  // The JSON directory is compared even when blank: an empty one cleans to
  // ".", the same directory as a quarantine of ".".
  if (quarantineSet && ((pdfSet && SameDir(cfg.QuarantineDir, cfg.PdfDir)) ||
                        SameDir(cfg.QuarantineDir, cfg.JsonDir))) {
    problems.push_back(
        "quarantine_dir must not be the same as pdf_dir or json_dir");
  }

  // The directories are created and probed whatever was found above, so an
  // operator sees every problem of a record in one run.
  const std::pair<const char*, const std::string*> dirs[] = {
      {"pdf_dir", &cfg.PdfDir}, {"json_dir", &cfg.JsonDir}};
  for (const auto& [key, dir] : dirs) {
    if (text::IsBlank(*dir)) continue;
    if (errors::Error err = validateWritableDir(*dir)) {
      problems.push_back(std::string(key) + " is not writable: " + err.Text());
    }
  }
  if (quarantineSet) {
    if (errors::Error err = validateWritableDir(cfg.QuarantineDir)) {
      problems.push_back("quarantine_dir is not writable: " + err.Text());
    }
  }

  if (problems.empty()) return {};
  std::string text = "invalid configuration: ";
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += problems[i];
  }
  return errors::Error::New(std::move(text));
}

}  // namespace vemra::validate
