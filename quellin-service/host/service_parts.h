// The real parts of the service program: the store in the data folder, the
// engine with the machine's enforcer, the control socket's server, and the
// resolver flushes the engine starts, which the program waits for before it
// ends.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "quellin-service/enforcer/live_refresh.h"
#include "quellin-service/runtime/clear_all.h"
#include "quellin-service/runtime/run_service.h"

namespace quellin {

// The log target of the service host.
inline constexpr std::string_view kServiceHostTarget = "quellin_service::service";

// A live refresh over the machine's programs, shared with the engine.
std::shared_ptr<LiveRefresh> make_live_refresh();

// The run body's parts: Store::open, is_elevated, build_engine with
// `live_refresh`, and the control socket's server and the sync loop as
// background tasks.
RunServiceParts service_parts(std::shared_ptr<LiveRefresh> live_refresh);

// clear_all's parts: Store::open and an engine built as elevated.
ClearParts clear_parts(std::shared_ptr<LiveRefresh> live_refresh);

// Starts the control socket's server on `tasks`. A server that cannot serve
// (another service holds the socket) logs "pipe server stopped" and ends;
// the service goes on without it.
void start_pipe_server(const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks);

// Starts the sync loop on `tasks` with the context's store, reevaluate and
// sync_now; the base address is read as the loop starts. Stopping the tasks
// ends a sync request in flight.
void start_sync_loop(const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks);

// Each refresh is bounded by the time limits of the two programs it runs
// (10 seconds each), so this is only reached when something is badly wrong.
inline constexpr std::chrono::milliseconds kLiveRefreshBound{25000};

// Waits up to `bound` until no refresh runs and its threads are joined.
// When one still runs after that, it is left running: the live refresh is
// kept alive for it, and while it runs the program must end without static
// destruction (see abandoned_threads).
void settle_live_refresh(std::shared_ptr<LiveRefresh> live_refresh,
                         std::chrono::milliseconds bound = kLiveRefreshBound);

// Whether a refresh that settle_live_refresh left running still runs. The
// ones that have ended since are joined and let go here.
bool abandoned_threads();

}  // namespace quellin
