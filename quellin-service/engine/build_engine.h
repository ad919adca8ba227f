// The engine the service runs with: real enforcement when the process may
// change the machine, a dry run otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quellin-service/enforcer/live_refresh.h"
#include "quellin-service/engine/engine.h"
#include "quellin-service/store/shared_store.h"

namespace quellin {

// When `elevated`: a SystemEnforcer over the machine's hosts file and browser
// policy folders (under ORVANE_QUELLIN_ROOT when that is set), its backup and
// lock file in data_dir(), starting from the owned policy keys stored last
// time; its hook is `live_refresh->spawn()`.
// Otherwise: logs the WARN "not elevated - running with dry-run enforcer (no
// real blocking)" and returns an engine with the DryRunEnforcer and no hook.
//
// The caller makes `live_refresh` and keeps a share of it, so that before
// the process ends it can wait() (with a bound) for the resolver flushes
// still running; the engine holds the other share only for its hook. A null
// `live_refresh` makes the engine one of its own, which is then waited for
// when the last share goes. `clock` is the engine's clock (see Engine).
// Never fails.
Engine build_engine(std::shared_ptr<SharedStore> store, bool elevated,
                    std::shared_ptr<LiveRefresh> live_refresh, Clock clock = system_now);

// The owned policy keys of the applied state; empty when the key is absent,
// cannot be read, or does not hold a JSON array of strings.
std::vector<std::string> stored_owned_policy_keys(Store& store);

}  // namespace quellin
