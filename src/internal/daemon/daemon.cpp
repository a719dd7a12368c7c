#include "internal/daemon/daemon.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "internal/daemon/event_loop.h"
#include "internal/daemon/shutdown.h"
#include "internal/logging/logger.h"

namespace vemra::daemon {

namespace {

constexpr char kJSONEndpoint[] = "/api/incident/generic";
// The API's own spelling of the PDF endpoint.
constexpr char kPDFEndpoint[] = "/api/inicdent/pdf";

struct uploadTask {
  std::shared_ptr<const route> r;
  std::string path;
};

void* runUploadTask(void* arg) {
  std::unique_ptr<uploadTask> task(static_cast<uploadTask*>(arg));
  const route& r = *task->r;
  ((*r.uploader).*(r.upload))(*r.ctx, task->path, r.cfg.ApiUrl + r.endpoint,
                              r.cfg.ApiKey);
  // The group is left last, after the route's share is released, so that a
  // Wait() that returns finds nothing of this task still running.
  std::shared_ptr<TaskGroup> wg = r.wg;
  task.reset();
  wg->Done();
  return nullptr;
}

}  // namespace

void startUpload(const std::shared_ptr<const route>& r,
                 const std::string& path) {
  if (!r->wg->Add()) return;
  auto* task = new uploadTask{r, path};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kUploadStackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, runUploadTask, task);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete task;
    r->wg->Done();
    logging::logger().Error(
        "Failed to start upload",
        {{"file", path},
         {"error", errors::Error::FromErrno("start upload thread", "", rc)}});
  }
}

std::vector<debouncer::dirWatch> buildDirWatches(
    const std::shared_ptr<const context::Context>& ctx,
    const validate::Config& cfg,
    const std::shared_ptr<const uploader::Uploader>& uploader,
    const std::shared_ptr<TaskGroup>& wg) {
  auto handlerFor = [&](const char* endpoint, UploadOperation op) {
    auto r = std::make_shared<const route>(
        route{cfg, endpoint, op, ctx, uploader, wg});
    return [r](const std::string& path) { startUpload(r, path); };
  };
  std::vector<debouncer::dirWatch> watches;
  watches.push_back(debouncer::newDirWatch(
      cfg.JsonDir, ".json",
      handlerFor(kJSONEndpoint, &uploader::Uploader::UploadJSON)));
  if (!cfg.PdfDir.empty()) {
    watches.push_back(debouncer::newDirWatch(
        cfg.PdfDir, ".pdf",
        handlerFor(kPDFEndpoint, &uploader::Uploader::UploadPDF)));
  }
  return watches;
}

validate::Config loadValidatedConfig() {
  auto& log = logging::logger();
  auto loaded = validate::LoadConfig();
  if (!loaded.ok()) {
    log.Error("Failed to load config. Please run 'vemra-connect config'.",
              {{"error", loaded.err()}});
    std::exit(1);
  }
  errors::Error err = validate::ValidateConfig(loaded.value());
  if (err) {
    log.Error("Invalid config. Please run 'vemra-connect validate'.",
              {{"error", err}});
    std::exit(1);
  }
  return loaded.take();
}

void RunDaemon() {
  auto& log = logging::logger();
  log.Info("Starting vemra-connect daemon");
  const validate::Config cfg = loadValidatedConfig();

  auto made = NewShutdownContext();
  if (!made.ok()) {
    log.Error("Failed to catch shutdown signals", {{"error", made.err()}});
    std::exit(1);
  }
  std::unique_ptr<ShutdownContext> shutdown = made.take();
  std::shared_ptr<const context::Context> ctx = shutdown->ctx();
  auto wg = std::make_shared<TaskGroup>();
  std::shared_ptr<const uploader::Uploader> up =
      uploader::NewUploader(cfg.QuarantineDir);

  std::vector<debouncer::dirWatch> watches = buildDirWatches(ctx, cfg, up, wg);
  std::unique_ptr<watcher::Watcher> watcher = mustRegisterWatcher(watches);
  logWatchedDirs(watches);
  runEventLoop(
      *ctx, [&] { shutdown->Stop(); }, *watcher, watches, *wg);

  watcher->Close();
  shutdown->Stop();
  // Debounce timers keep firing until the process ends. A task that one of
  // them started after the loop's wait finds the context cancelled and ends
  // at once; wait for it, and start none after this point, so that no
  // upload thread outlives the daemon's objects.
  wg->Close();
  wg->Wait();
}

}  // namespace vemra::daemon
