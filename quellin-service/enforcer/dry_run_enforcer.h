// The enforcer of a service that may not change the machine: it logs what
// it would do and remembers the last policy, so that verification answers
// as if the policy were in place.
#pragma once

#include <optional>

#include "quellin-service/enforcer/enforcer.h"

namespace quellin {

class DryRunEnforcer : public Enforcer {
 public:
  Result<void, EnforceError> apply(const Policy& policy) override;
  Result<void, EnforceError> clear() override;
  Result<bool, EnforceError> verify(const Policy& policy) override;
  std::vector<std::string> owned_policy_keys() const override { return {}; }

 private:
  // Memory only: after a restart verification fails once and the engine
  // applies again, which brings this enforcer back in step.
  std::optional<Policy> last_policy_;
};

}  // namespace quellin
