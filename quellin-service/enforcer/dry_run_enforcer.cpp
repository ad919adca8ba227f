/*
 * Logs each apply and clear and keeps a copy of the applied policy, against which verify compares
 * without logging.
 */
#include "quellin-service/enforcer/dry_run_enforcer.h"

#include "quellin-service/log/logger.h"

namespace quellin {
namespace {
constexpr std::string_view kTarget = "quellin_service::enforcer";
}

Result<void, EnforceError> DryRunEnforcer::apply(const Policy& policy) {
  log::info(kTarget, "dry-run apply",
            {{"hosts", policy.hosts.size()}, {"urls", policy.url_patterns.size()}});
  last_policy_ = policy;
  return {};
}

Result<void, EnforceError> DryRunEnforcer::clear() {
  log::info(kTarget, "dry-run clear");
  last_policy_.reset();
  return {};
}

Result<bool, EnforceError> DryRunEnforcer::verify(const Policy& policy) {
  // With nothing applied, or after clear, only an empty policy verifies.
  if (!last_policy_) return policy.empty();
  return *last_policy_ == policy;
}

}  // namespace quellin
