#include "quellin-service/engine/build_engine.h"

#include <utility>

#include "quellin-platform/process.h"
#include "quellin-service/enforcer/dry_run_enforcer.h"
#include "quellin-service/enforcer/system_enforcer.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/store/data_dir.h"
#include "quellin-service/store/json_columns.h"

namespace quellin {

std::vector<std::string> stored_owned_policy_keys(Store& store) {
  auto text = store.get_state(kOwnedPolicyKeysKey);
  if (!text || !*text) return {};
  return parse_string_list(**text).value_or(std::vector<std::string>{});
}

Engine build_engine(std::shared_ptr<SharedStore> store, bool elevated,
                    std::shared_ptr<LiveRefresh> live_refresh, Clock clock) {
  if (!elevated) {
    log::warn("quellin_service", "not elevated - running with dry-run enforcer (no real blocking)");
    return Engine(std::move(store), std::make_unique<DryRunEnforcer>(), nullptr, std::move(clock));
  }
  auto owned = stored_owned_policy_keys(*store->lock());
  if (!live_refresh) live_refresh = std::make_shared<LiveRefresh>(std::make_shared<LinuxProcessRunner>());
  return Engine(std::move(store), std::make_unique<SystemEnforcer>(data_dir(), std::move(owned)),
                [live_refresh] { live_refresh->spawn(); }, std::move(clock));
}

}  // namespace quellin
