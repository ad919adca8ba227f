#include "quellin-service/pipe/pipe_context.h"

namespace quellin::pipe {

void ExtensionSeen::stamp(SteadyInstant at) {
  std::lock_guard lock(mutex_);
  seen_ = at;
}

bool ExtensionSeen::connected_at(SteadyInstant now) const {
  std::lock_guard lock(mutex_);
  return seen_ && now - *seen_ < kExtensionConnectedFor;
}

}  // namespace quellin::pipe
