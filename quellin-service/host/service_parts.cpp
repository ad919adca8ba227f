/*
 * Wires the real store, engine, socket server and sync loop into the callbacks that the run and
 * clear bodies take. A verb makes one live refresh, passes it into the parts, where the engine
 * shares it, and settles it after the work is over. A refresh that outlasts the wait moves to a
 * process-wide list guarded by a mutex, which abandoned_threads later sweeps.
 */
#include "quellin-service/host/service_parts.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quellin-platform/process.h"
#include "quellin-service/engine/build_engine.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/handle_line.h"
#include "quellin-service/pipe/pipe_server.h"
#include "quellin-service/runtime/elevation.h"
#include "quellin-service/sync/sync_loop.h"

namespace quellin {
namespace {

// The live refreshes settle_live_refresh left running, kept alive for their
// threads. Never destroyed: at the end of the process one may still run.
struct Abandoned {
  std::mutex mutex;
  std::vector<std::shared_ptr<LiveRefresh>> refreshes;
};

// Made on the first call, which C++ guards against concurrent callers; only a pointer is static,
// so no destructor runs at exit.
Abandoned& abandoned() {
  static auto* kept = new Abandoned;
  return *kept;
}

// Copies of the returned tick share one engine, which lives until the last copy is gone.
Tick tick_of(std::shared_ptr<SharedStore> store, bool elevated, std::shared_ptr<LiveRefresh> live_refresh) {
  auto engine = std::make_shared<Engine>(build_engine(std::move(store), elevated, std::move(live_refresh)));
  return [engine] { return engine->tick(); };
}

}  // namespace

std::shared_ptr<LiveRefresh> make_live_refresh() {
  return std::make_shared<LiveRefresh>(std::make_shared<LinuxProcessRunner>());
}

RunServiceParts service_parts(std::shared_ptr<LiveRefresh> live_refresh) {
  RunServiceParts parts;
  parts.open_store = [] { return Store::open(); };
  parts.is_elevated = [] { return is_elevated(); };
  parts.build_engine = [live_refresh](std::shared_ptr<SharedStore> store, bool elevated) {
    return tick_of(std::move(store), elevated, live_refresh);
  };
  // The two start independently: a failure in either is logged and does not keep the other from
  // running.
  parts.start_background = [](const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks) {
    start_pipe_server(context, tasks);
    start_sync_loop(context, tasks);
  };
  return parts;
}

ClearParts clear_parts(std::shared_ptr<LiveRefresh> live_refresh) {
  ClearParts parts;
  parts.open_store = [] { return Store::open(); };
  parts.build_engine = [live_refresh](std::shared_ptr<SharedStore> store) {
    return tick_of(std::move(store), true, live_refresh);
  };
  return parts;
}

// The run and stop callbacks each hold the server, so it outlives this function. A task that
// cannot be started and a server that ends with an error are reported through the same log line.
void start_pipe_server(const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks) {
  auto server = std::make_shared<pipe::PipeServer>(
      [context](std::string_view line) { return pipe::answer_line(context, line); });
  auto report = [](std::string_view error) {
    log::error(kServiceTarget, "pipe server stopped", {{"error", error}});
  };
  auto started = tasks.start(
      "pipe-server",
      [server, report] {
        if (auto served = server->serve_pipe(); !served) report(served.error().text);
      },
      [server] { server->stop(); });
  if (!started) report(started.error());
}

void start_sync_loop(const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks) {
  auto loop = std::make_shared<SyncLoop>(context->store, context->reevaluate, context->sync_now);
  auto started = tasks.start("sync-loop", [loop] { loop->run(); }, [loop] { loop->stop(); });
  if (!started) log::error(kServiceTarget, "sync loop stopped", {{"error", started.error()}});
}

// The wait happens without the list's mutex, so a slow refresh does not hold up abandoned_threads.
void settle_live_refresh(std::shared_ptr<LiveRefresh> live_refresh, std::chrono::milliseconds bound) {
  if (live_refresh->wait(bound)) return;
  std::lock_guard lock(abandoned().mutex);
  abandoned().refreshes.push_back(std::move(live_refresh));
}

// A wait of 0 ms asks without blocking and is true for a refresh that has ended. With two on the
// list and one ended, that one is dropped and the answer is true; once the other ends, the next
// call empties the list and answers false.
bool abandoned_threads() {
  std::lock_guard lock(abandoned().mutex);
  auto& refreshes = abandoned().refreshes;
  std::erase_if(refreshes, [](const std::shared_ptr<LiveRefresh>& refresh) {
    return refresh->wait(std::chrono::milliseconds(0));
  });
  return !refreshes.empty();
}

}  // namespace quellin
