/*
 * Runs the interactive `config` command from start to finish. RunConfig loads whatever can be read
 * and offers those values as prompt defaults through promptConfigFields. It then normalises and
 * validates the answers in place, writes them with persistConfig (which encodes them through
 * EncodeConfig) and creates the directories last. Any failure ends the command after one printed
 * line, before anything later in that sequence runs, so an invalid answer never reaches the file.
 */
#include "internal/config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "internal/helper/ensure_dir.h"
#include "internal/helper/prompt.h"
#include "internal/json/json.h"
#include "internal/settings/settings.h"

namespace vemra::config {
namespace {

// fwrite with an explicit size writes every byte of the string, embedded NULs included, and the
// newline is added separately.
void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

validate::Config promptConfigFields(const validate::Config& current) {
  validate::Config edited = current;
  // The third argument is true only for the two fields whose prompts call them optional; the URL,
  // key and JSON directory pass false.
  edited.ApiUrl =
      helper::PromptField("Quovex WebAPI URL", current.ApiUrl, false);
  // secret=true asks PromptField to treat the key as a hidden entry.
  edited.ApiKey =
      helper::PromptField("API Key", current.ApiKey, false, /*secret=*/true);
  edited.JsonDir = helper::PromptField(
      "Path to JSON directory (e.g. /home/pi/jsons)", current.JsonDir, false);
  edited.PdfDir = helper::PromptField(
      "Path to PDF directory (optional, e.g. /home/pi/pdfs)", current.PdfDir,
      true);
  edited.QuarantineDir = helper::PromptField(
      "Path to quarantine directory (optional, e.g. /home/pi/quarantine)",
      current.QuarantineDir, true);
  return edited;
}

std::string EncodeConfig(const validate::Config& cfg) {
  return json::EncodeStringMembers({
      {"api_key", cfg.ApiKey},
      {"api_url", cfg.ApiUrl},
      {"pdf_dir", cfg.PdfDir},
      {"json_dir", cfg.JsonDir},
      {"quarantine_dir", cfg.QuarantineDir},
  });
}

errors::Error persistConfig(const validate::Config& cfg) {
  const std::string data = EncodeConfig(cfg);
  const std::string path = settings::ConfigPath();
  // The file is truncated in place, not replaced, so 0600 applies only when it is newly created
  // (less the umask), and an existing file keeps its mode and owner.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errors::Error::FromErrno("open", path, errno);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    // An interrupted write is retried, and a short write only advances off: a 300-byte record
    // written as 128 then 172 bytes ends the loop with off == 300.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close() may overwrite it.
      int err = errno;
      ::close(fd);
      return errors::Error::FromErrno("write", path, err);
    }
    off += static_cast<size_t>(n);
  }
  // A failure reported by close() still fails the save, so success means every step returned
  // cleanly.
  if (::close(fd) != 0) return errors::Error::FromErrno("close", path, errno);
  return {};
}

void createConfigDirs(const validate::Config& cfg) {
  if (!cfg.PdfDir.empty()) helper::EnsureDir(cfg.PdfDir);
  helper::EnsureDir(cfg.JsonDir);
  if (!cfg.QuarantineDir.empty()) helper::EnsureDir(cfg.QuarantineDir);
}

void RunConfig() {
  // A file that cannot be loaded only means the prompts start from what
  // could be read; the answers decide whether the result is usable.
  validate::Config loaded = validate::LoadConfig().take();

  PrintLine("=== vemra-connect configuration ===");
  // The keep-or-clear hints are printed only when a URL or key was loaded; on a first run with
  // neither, they are skipped.
  if (!loaded.ApiUrl.empty() || !loaded.ApiKey.empty()) {
    PrintLine(
        "Current values shown in [brackets]. Press Enter to keep, or type a "
        "new value.");
    PrintLine("Optional fields: enter - to clear the current value.");
    PrintLine("");
  }

  validate::Config edited = promptConfigFields(loaded);
  // NormalizeConfig may rewrite edited, and ValidateConfig then checks the normalised values.
  if (errors::Error err = validate::NormalizeConfig(edited)) {
    PrintLine("Configuration is invalid: " + err.Text());
    return;
  }
  if (errors::Error err = validate::ValidateConfig(edited)) {
    PrintLine("Configuration is invalid: " + err.Text());
    return;
  }
  if (errors::Error err = persistConfig(edited)) {
    PrintLine("Failed to save config (did you run with sudo?): " + err.Text());
    return;
  }
  // Directories are made only after the file is saved, so a failed save leaves the file system
  // untouched.
  createConfigDirs(edited);
  PrintLine("Configuration saved successfully at " + settings::ConfigPath());
}

}  // namespace vemra::config
