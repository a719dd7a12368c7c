#include "internal/install/install.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/helper/process.h"
#include "internal/install/unit.h"
#include "internal/settings/settings.h"

namespace vemra::install {
namespace {

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Runs one systemctl step; on failure the error names the step, e.g.
// "systemctl enable vemra-connect.service: exit status 1".
errors::Error SystemctlStep(const std::vector<std::string>& args) {
  errors::Error err = helper::RunSystemctl(args);
  if (err.ok()) return {};
  std::string step = "systemctl";
  for (const std::string& a : args) step += " " + a;
  return errors::Error::Wrap(step + ": ", err);
}

}  // namespace

void RunInstall() {
  PrintLine("Setting up systemd service...");
  // systemd runs the program from its installed place, wherever the copy
  // that runs `install` lives.
  if (errors::Error err = WriteUnitFile(
          settings::UnitPath(), UnitText(settings::InstalledProgramName()))) {
    PrintLine("Failed to write service file (sudo required): " + err.Text());
    return;
  }
  std::string failures;
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"daemon-reload"},
        std::vector<std::string>{"enable", kServiceName},
        std::vector<std::string>{"start", kServiceName}}) {
    if (errors::Error err = SystemctlStep(step)) {
      if (!failures.empty()) failures += "; ";
      failures += err.Text();
    }
  }
  if (failures.empty()) {
    PrintLine("Service installed and started successfully.");
  } else {
    PrintLine("Failed to enable and start service: " + failures);
  }
}

void RunUninstall() {
  PrintLine("Running uninstall...");
  errors::Error stopErr = SystemctlStep({"stop", kServiceName});
  errors::Error disableErr = SystemctlStep({"disable", kServiceName});

  const std::string unitPath = settings::UnitPath();
  bool unitWasThere = true;
  errors::Error removeErr;
  if (::unlink(unitPath.c_str()) != 0) {
    if (errno == ENOENT) {
      unitWasThere = false;
    } else {
      removeErr = errors::Error::FromErrno("remove", unitPath, errno);
    }
  }
  errors::Error reloadErr = SystemctlStep({"daemon-reload"});

  // Without a unit file the service was not installed (or is gone
  // already); systemctl then fails for want of a unit, which tells the
  // operator nothing. With one, a failed step may leave the service
  // running or known to systemd, and the operator must hear of it.
  if (unitWasThere) {
    if (stopErr) PrintLine("Failed to stop service: " + stopErr.Text());
    if (disableErr)
      PrintLine("Failed to disable service: " + disableErr.Text());
    if (reloadErr) PrintLine("Failed to reload systemd: " + reloadErr.Text());
  }
  // The closing line says the unit is gone; when it is not, that would be
  // false, so the failure takes its place.
  if (removeErr) {
    PrintLine("Failed to remove service file (sudo required): " +
              removeErr.Text());
    return;
  }
  PrintLine(
      "Service removed from systemd. To delete the binary, run 'sudo rm " +
      settings::InstalledProgramName() + "'.");
}

}  // namespace vemra::install
