// schedule.list, schedule.upsert, schedule.delete and schedule.toggle. A
// schedule whose strict session runs cannot be changed, deleted or switched
// off; any other change first ends the sessions the schedule opened, so that
// the engine opens them again by the new rules.

#include <algorithm>

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/records_json.h"
#include "quellin-core/time_of_day.h"
#include "quellin-core/time_zone.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"
#include "quellin-service/pipe/strict_locks.h"

namespace quellin::pipe {
namespace {

Result<void, ErrorBody> invalid(std::string_view message) {
  return unexpected(error_body(kInvalidArgument, message));
}

// The checks of a schedule as a client sent it, in this order. The zone is
// only compared with the time-zone database's names, never opened as a file.
Result<void, ErrorBody> check_schedule(const Schedule& schedule) {
  if (trim_unicode_white_space(schedule.name).empty()) return invalid("name is required");
  const auto& days = schedule.days_of_week;
  if (days.empty() || std::any_of(days.begin(), days.end(), [](std::uint8_t d) { return d < 1 || d > 7; })) {
    return invalid("pick at least one weekday");
  }
  if (!parse_time_of_day(schedule.start_time) || !parse_time_of_day(schedule.end_time)) {
    return invalid("times must be HH:MM");
  }
  if (!is_known_time_zone(schedule.timezone)) return invalid("unknown timezone");
  if (schedule.blocklist_ids.empty()) return invalid("pick at least one blocklist");
  return {};
}

// Refuses while the schedule's strict session runs.
Result<void, ErrorBody> check_not_strict_running(MethodCall& call, std::string_view schedule_id) {
  auto running = schedule_strict_running(call.store, schedule_id, call.now);
  if (!running) return unexpected(std::move(running).error());
  if (*running) return unexpected(error_body(kStrictLocked, "this schedule's strict session is running"));
  return {};
}

Result<void, ErrorBody> stop_sessions_of(MethodCall& call, std::string_view schedule_id) {
  auto stopped = call.store.stop_schedule_sessions(schedule_id);
  if (!stopped) return unexpected(store_error_body(std::move(stopped).error()));
  return {};
}

}  // namespace

DispatchResult run_method(MethodCall& call, const ScheduleList&) {
  auto schedules = call.store.list_schedules();
  if (!schedules) return unexpected(store_error_body(std::move(schedules).error()));
  return json::Object{{"schedules", to_json_array(*schedules)}};
}

DispatchResult run_method(MethodCall& call, const ScheduleUpsert& request) {
  const Schedule& schedule = request.schedule;
  if (auto checked = check_schedule(schedule); !checked) return unexpected(std::move(checked).error());
  // An empty id makes a new schedule: nothing of it can be running.
  if (!schedule.id.empty()) {
    if (auto unlocked = check_not_strict_running(call, schedule.id); !unlocked) {
      return unexpected(std::move(unlocked).error());
    }
    if (auto stopped = stop_sessions_of(call, schedule.id); !stopped) return unexpected(std::move(stopped).error());
  }
  auto stored = call.store.upsert_schedule(schedule);
  if (!stored) return unexpected(store_error_body(std::move(stored).error()));
  call.store.audit("schedule.upsert", stored->name);
  return json::Object{{"schedule", to_json(*stored)}};
}

DispatchResult run_method(MethodCall& call, const ScheduleDelete& request) {
  if (auto unlocked = check_not_strict_running(call, request.id); !unlocked) {
    return unexpected(std::move(unlocked).error());
  }
  if (auto stopped = stop_sessions_of(call, request.id); !stopped) return unexpected(std::move(stopped).error());
  if (auto deleted = call.store.delete_schedule(request.id); !deleted) {
    return unexpected(store_error_body(std::move(deleted).error()));
  }
  call.store.audit("schedule.delete", request.id);
  return empty_reply();
}

DispatchResult run_method(MethodCall& call, const ScheduleToggle& request) {
  // Switching on only makes the blocking stronger and is always allowed.
  if (!request.enabled) {
    if (auto unlocked = check_not_strict_running(call, request.id); !unlocked) {
      return unexpected(std::move(unlocked).error());
    }
  }
  auto schedules = call.store.list_schedules();
  if (!schedules) return unexpected(store_error_body(std::move(schedules).error()));
  auto found = std::find_if(schedules->begin(), schedules->end(),
                            [&](const Schedule& schedule) { return schedule.id == request.id; });
  if (found == schedules->end()) return unexpected(error_body(kNotFound, "schedule not found"));
  Schedule schedule = std::move(*found);
  schedule.enabled = request.enabled;
  if (!request.enabled) {
    if (auto stopped = stop_sessions_of(call, request.id); !stopped) return unexpected(std::move(stopped).error());
  }
  if (auto stored = call.store.upsert_schedule(std::move(schedule)); !stored) {
    return unexpected(store_error_body(std::move(stored).error()));
  }
  return empty_reply();
}

}  // namespace quellin::pipe
