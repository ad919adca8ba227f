// The body of the service, run by the service under systemd and by the
// console verb: it opens the store, chooses real or dry-run enforcement,
// starts the background tasks, and then runs engine ticks: one at once, and
// one whenever a fresh 5-second pause ends or reevaluate is signalled, until
// the stop signal.
//
// Stopping ends no session and clears no enforcement: the hosts section and
// the browser policies stay, and the next start enforces the sessions again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "quellin-service/pipe/pipe_context.h"
#include "quellin-service/runtime/background_tasks.h"
#include "quellin-service/runtime/notify.h"
#include "quellin-service/runtime/wait_first.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/store.h"

namespace quellin {

inline constexpr std::string_view kServiceTarget = "quellin_service";

// From the end of one tick to the start of the next, unless woken sooner.
inline constexpr std::chrono::milliseconds kTickPause{5000};

// One engine tick; returns the number of host names of the policy it compiled.
using Tick = std::function<std::size_t()>;

// What the run body is made of; the program gives the real ones, tests fakes.
struct RunServiceParts {
  // Opens the service store (Store::open).
  std::function<StoreResult<Store>()> open_store;
  std::function<bool()> is_elevated;
  // Builds the run's engine over the shared store; returns its tick.
  std::function<Tick(std::shared_ptr<SharedStore> store, bool elevated)> build_engine;
  // Starts the background tasks (the control socket's server) on `tasks`,
  // each holding a share of the context. May be empty.
  std::function<void(const std::shared_ptr<pipe::PipeContext>& context, BackgroundTasks& tasks)> start_background;
  WaitTools wait = system_wait_tools();
};

// Runs until `stop_signal`; then writes "service.stop" and returns. Fails,
// at once and having started nothing, when the store cannot be opened. The
// background tasks go on running: the caller shuts `tasks` down afterwards.
StoreResult<void> run_service(Notify& stop_signal, BackgroundTasks& tasks, const RunServiceParts& parts);

}  // namespace quellin
