#include <memory>
#include <string>

#include "quellin-platform/file_system.h"
#include "quellin-platform/service_manager.h"
#include "quellin-platform/stop_signals.h"
#include "quellin-service/host/service_parts.h"
#include "quellin-service/host/verbs.h"
#include "quellin-service/log/daily_file_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/store/data_dir.h"

namespace quellin {
namespace {

void log_service_error(std::string_view error) {
  log::error(kServiceHostTarget, "service error", {{"error", error}});
}

}  // namespace

int run_verb() {
  if (!started_by_service_manager()) {
    return fail(
        "not started by systemd (NOTIFY_SOCKET is not set); `quellin_service install` registers the service, "
        "`quellin_service console` runs it in the foreground");
  }
  // Before any thread starts, so that every thread inherits the mask.
  auto blocked = block_stop_signals();

  // A log folder that cannot be made costs the log file, not the service:
  // the sink tries again with every line and says on standard error (which
  // systemd keeps in its journal) that lines are being lost.
  const auto logs = data_dir() / "logs";
  (void)LinuxFileSystem().create_folders(logs);
  log::DailyFileOptions options;
  options.folder = logs;
  log::ScopedSink sink(std::make_shared<log::DailyFileSink>(options));

  Notify stop_signal;
  if (!blocked) {
    log_service_error(blocked.error().text);
    return fail(blocked.error().text);
  }
  auto watcher = StopSignalWatcher::start([&stop_signal] { stop_signal.notify_one(); });
  if (!watcher) {
    log_service_error(watcher.error().text);
    return fail(watcher.error().text);
  }
  if (auto ready = notify_service_manager("READY=1"); !ready) {
    log_service_error(ready.error().text);
    return fail("cannot report readiness to systemd: " + ready.error().text);
  }

  auto live_refresh = make_live_refresh();
  StoreResult<void> result;
  {
    BackgroundTasks tasks;
    result = run_service(stop_signal, tasks, service_parts(live_refresh));
  }
  auto stopping = notify_service_manager("STOPPING=1");
  watcher->reset();
  settle_live_refresh(std::move(live_refresh));

  // A store that cannot be opened ends the service with a failure, so that
  // systemd restarts it 5 seconds later; a clean stop ends with success.
  if (!result) {
    log_service_error(result.error().text());
    return fail(result.error().text());
  }
  if (!stopping) log_service_error(stopping.error().text);
  return 0;
}

}  // namespace quellin
