#include "quellin-service/pipe/active_state.h"

#include "quellin-service/pipe/dispatch.h"

namespace quellin::pipe {

Result<ActiveState, ErrorBody> read_active_state(Store& store, Instant now) {
  auto sessions = store.active_sessions(now);
  if (!sessions) return unexpected(store_error_body(std::move(sessions).error()));
  auto lists = store.list_blocklists();
  if (!lists) return unexpected(store_error_body(std::move(lists).error()));
  Policy policy = compile_policy(*sessions, *lists, now);
  return ActiveState{std::move(*sessions), std::move(policy)};
}

std::optional<Instant> latest_ends_at(const std::vector<Session>& sessions) {
  std::optional<Instant> latest;
  for (const Session& session : sessions) {
    if (!latest || session.ends_at > *latest) latest = session.ends_at;
  }
  return latest;
}

}  // namespace quellin::pipe
