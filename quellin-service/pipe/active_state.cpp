#include "quellin-service/pipe/active_state.h"

#include "quellin-service/pipe/dispatch.h"

namespace quellin::pipe {

Result<std::shared_ptr<const ActivePolicy>, ErrorBody> read_active_state(Store& store, Instant now) {
  auto active = store.active_policy(now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  return std::move(*active);
}

std::optional<Instant> latest_ends_at(const std::vector<Session>& sessions) {
  std::optional<Instant> latest;
  for (const Session& session : sessions) {
    if (!latest || session.ends_at > *latest) latest = session.ends_at;
  }
  return latest;
}

}  // namespace quellin::pipe
