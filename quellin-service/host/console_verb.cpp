#include <memory>

#include "quellin-platform/stop_signals.h"
#include "quellin-service/host/service_parts.h"
#include "quellin-service/host/verbs.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/log/stdout_sink.h"

namespace quellin {

int console_verb() {
  // Before any thread starts, so that every thread inherits the mask.
  auto blocked = block_stop_signals();
  log::ScopedSink sink(std::make_shared<log::StdoutSink>());

  Notify stop_signal;
  auto on_ctrl_c = [&stop_signal] {
    log::info(kServiceTarget, kCtrlCMessage);
    stop_signal.notify_one();
  };
  std::unique_ptr<StopSignalWatcher> watcher;
  if (blocked) {
    if (auto started = StopSignalWatcher::start(on_ctrl_c); started) watcher = std::move(*started);
  }
  // Without a way to hear Ctrl+C the run would never end: it ends at once.
  if (!watcher) on_ctrl_c();

  auto live_refresh = make_live_refresh();
  StoreResult<void> result;
  {
    BackgroundTasks tasks;
    result = run_service(stop_signal, tasks, service_parts(live_refresh));
  }
  watcher.reset();
  settle_live_refresh(std::move(live_refresh));
  if (!result) return fail(result.error().text());
  return 0;
}

}  // namespace quellin
