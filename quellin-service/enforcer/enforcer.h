// What the engine asks of whatever puts a policy in place. The engine holds
// exactly one enforcer and calls it from one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quellin-core/policy.h"
#include "quellin-core/result.h"
#include "quellin-service/enforcer/enforce_error.h"

namespace quellin {

class Enforcer {
 public:
  virtual ~Enforcer() = default;

  // Puts the live state into the form that enforces `policy`, replacing what
  // this enforcer put in place before. Called only with a non-empty policy.
  virtual Result<void, EnforceError> apply(const Policy& policy) = 0;

  // Removes everything this enforcer put in place. Called only when the
  // wanted policy is empty.
  virtual Result<void, EnforceError> clear() = 0;

  // Whether the live state is still exactly what apply(policy) left (for an
  // empty policy: that nothing of this enforcer is in place). Reads only.
  virtual Result<bool, EnforceError> verify(const Policy& policy) = 0;

  // As verify, for a policy that nobody changes while it is shared: given
  // the same one again, an enforcer may reuse what it worked out from it
  // last time instead of looking at every host anew.
  virtual Result<bool, EnforceError> verify_kept(std::shared_ptr<const Policy> policy) { return verify(*policy); }

  // The browser policy keys this enforcer owns, in the order they were
  // taken. The engine stores them and hands them to the next enforcer after
  // a restart.
  virtual std::vector<std::string> owned_policy_keys() const = 0;
};

}  // namespace quellin
