// Lifting the blocking of running sessions from outside the service: the
// emergency reset ends every session that is not strict, the uninstall ends
// all of them; then one engine tick brings the hosts section and the browser
// policies in line with what still runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "quellin-service/runtime/run_service.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/store.h"

namespace quellin {

enum class ClearMode { Reset, Uninstall };

struct ClearParts {
  // Opens the service store (Store::open).
  std::function<StoreResult<Store>()> open_store;
  // Builds an engine that enforces for real, whatever this process's
  // rights; returns its tick.
  std::function<Tick(std::shared_ptr<SharedStore> store)> build_engine;
  Clock now = system_now;
};

// Ends the sessions (reason "stopped"; single failures ignored), audits
// "emergency.reset" or "uninstall.clear", runs one tick and returns its
// count: the host names still blocked. Fails only when the store cannot be
// opened; an enforcement failure is the tick's to record.
StoreResult<std::size_t> clear_all(ClearMode mode, const ClearParts& parts);

}  // namespace quellin
