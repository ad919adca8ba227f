// What a running strict session protects: its block lists cannot be deleted
// or lose items, and the schedule that opened it cannot be changed, deleted
// or switched off until it ends.
#pragma once

#include <string_view>
#include <vector>

#include "quellin-core/records.h"
#include "quellin-core/result.h"
#include "quellin-core/time_text.h"
#include "quellin-service/pipe/error_body.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

// True when a strict session among `active` names this list (exact text).
bool list_locked_by_strict_session(const std::vector<Session>& active, std::string_view blocklist_id);

// True when a strict session active at `now` was opened by this schedule;
// a failure to read the sessions as its error body.
Result<bool, ErrorBody> schedule_strict_running(Store& store, std::string_view schedule_id, Instant now);

}  // namespace quellin::pipe
