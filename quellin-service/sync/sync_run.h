// One sync run: refresh the access token when it is about to expire, check
// that this device is still registered, push every queued local change, and
// pull what the server changed since the last pull. The store lock is held
// only around each group of store steps, never while a request is in flight,
// so the socket's requests and the engine go on meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/store.h"
#include "quellin-service/sync/api_client.h"
#include "quellin-service/sync/sync_error.h"

namespace quellin {

// Refresh when the access token expires at or before now + this.
inline constexpr std::chrono::seconds kRefreshMargin{60};
// Queued changes sent per push request.
inline constexpr std::uint32_t kPushPageSize = 200;

struct SyncCounts {
  std::uint64_t pushed = 0;  // rows carried by accepted push requests
  std::uint64_t pulled = 0;  // pulled rows applied (skipped ones not counted)

  bool operator==(const SyncCounts&) const = default;
};

// What a run takes from its surroundings; tests fix the clock and shorten
// the time limit.
struct SyncRunOptions {
  Clock clock = system_now;
  ApiSettings api;
};

// An item pulled before its list (pushed by another device while this run
// pulled) makes the run pull the lists once more and apply it then.
//
// `base` is the configured base address (api_base.h). Whatever finished
// before an error stays done: saved tokens, removed outbox entries, applied
// rows, moved watermarks.
//
// The account belongs to the clients as much as to the run: when one signs
// out or hands over another account while the token refresh or the device
// check is out, the run neither saves the refreshed tokens nor signs out,
// and ends with AccountChanged.
SyncResult<SyncCounts> sync_once(SharedStore& store, std::string_view base, const SyncRunOptions& options = {});

}  // namespace quellin
