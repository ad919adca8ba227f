// What the strict sessions running on this machine hold fast against the
// server. A strict session cannot be stopped early, its lists cannot be
// deleted and their items cannot be removed or narrowed, and the schedule
// that opened it cannot be changed, deleted or switched off through the
// socket; a pulled row must not do it either, whoever pushed it. The sync
// run leaves such a row unapplied and queues the local row, so that the
// server comes back to what this machine enforces.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/records.h"
#include "quellin-core/time_text.h"
#include "quellin-service/store/store.h"

namespace quellin {

class StrictHold {
 public:
  // What the strict sessions running at `now` hold; read under the store
  // lock that the pulled rows are then applied under.
  static StoreResult<StrictHold> read(Store& store, Instant now);

  // Why applying this pulled row would loosen a running strict session;
  // none when it would not (also for rows this hold knows nothing of).
  std::optional<std::string_view> loosened_by(std::string_view collection, const json::Value& row) const;

 private:
  struct HeldItem {
    std::string list_id;
    std::string pattern;
    ItemKind kind = ItemKind::Domain;
  };

  std::set<std::string, std::less<>> sessions_;
  std::set<std::string, std::less<>> lists_;
  std::map<std::string, HeldItem, std::less<>> items_;
  std::map<std::string, ScheduleRow, std::less<>> schedules_;
};

}  // namespace quellin
