/*
 * Both checks ask whether at least one strict session matches: the first among sessions the caller
 * has already read, the second among those it reads itself as active at `now`.
 */
#include "quellin-service/pipe/strict_locks.h"

#include <algorithm>

#include "quellin-service/pipe/dispatch.h"

namespace quellin::pipe {

bool list_locked_by_strict_session(const std::vector<Session>& active, std::string_view blocklist_id) {
  // A list named only by sessions that are not strict stays unlocked, and with no sessions the
  // answer is false.
  return std::any_of(active.begin(), active.end(), [&](const Session& session) {
    return session.strict && std::find(session.blocklist_ids.begin(), session.blocklist_ids.end(),
                                       blocklist_id) != session.blocklist_ids.end();
  });
}

Result<bool, ErrorBody> schedule_strict_running(Store& store, std::string_view schedule_id, Instant now) {
  auto active = store.active_sessions(now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  return std::any_of(active->begin(), active->end(), [&](const Session& session) {
    return session.strict && session.schedule_id == schedule_id;
  });
}

}  // namespace quellin::pipe
