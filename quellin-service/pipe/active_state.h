// What is to be blocked at the moment of a request, as status.get and
// enforcement.get both report it: the active sessions and the policy
// compiled from them and all block lists.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "quellin-core/records.h"
#include "quellin-core/result.h"
#include "quellin-core/time_text.h"
#include "quellin-service/pipe/error_body.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

// The store's active policy at `now` (kept while nothing changes); a store
// failure as its error body.
Result<std::shared_ptr<const ActivePolicy>, ErrorBody> read_active_state(Store& store, Instant now);

// The latest ends_at of the sessions; nothing for none.
std::optional<Instant> latest_ends_at(const std::vector<Session>& sessions);

}  // namespace quellin::pipe
