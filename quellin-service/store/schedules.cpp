// Weekly schedules, kept exactly as the caller hands them over.
#include "quellin-core/ulid.h"
#include "quellin-service/store/json_columns.h"
#include "quellin-service/store/store.h"

namespace quellin {

// Inserts the schedule or overwrites the row with the same id, then queues it for sync. The
// returned copy carries the id, which is how a caller who passed an empty one learns it.
StoreResult<Schedule> Store::upsert_schedule(Schedule schedule) {
  if (schedule.id.empty()) schedule.id = new_ulid();
  // Done before the write, so a list id that is not valid UTF-8 is refused with nothing stored or
  // queued.
  auto ids = string_list_json(schedule.blocklist_ids);
  if (!ids) return unexpected(StoreError::db(std::move(ids).error()));
  // On a conflict created_at is left out of the update and keeps its first value, while deleted_at
  // is cleared, so saving a deleted schedule brings it back.
  auto written = db_.execute(
      "INSERT INTO schedules (id, name, enabled, days_of_week, start_time, end_time, timezone, strict, "
      "blocklist_ids, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, enabled = excluded.enabled, "
      "days_of_week = excluded.days_of_week, start_time = excluded.start_time, end_time = excluded.end_time, "
      "timezone = excluded.timezone, strict = excluded.strict, blocklist_ids = excluded.blocklist_ids, "
      "deleted_at = NULL",
      {schedule.id, schedule.name, schedule.enabled ? 1 : 0, day_list_json(schedule.days_of_week),
       schedule.start_time, schedule.end_time, schedule.timezone, schedule.strict ? 1 : 0, *ids, now_text()});
  if (!written) return unexpected(std::move(written).error());
  enqueue_outbox(kSchedulesCollection, schedule.id);
  return schedule;
}

// Only marks the row as deleted; it stays in the table, where an upsert can revive it.
StoreResult<void> Store::delete_schedule(std::string_view id) {
  auto changed = db_.execute("UPDATE schedules SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL",
                             {id, now_text()});
  if (!changed) return unexpected(std::move(changed).error());
  // No changed row means that the id is unknown or already deleted. Returning here also keeps such
  // a call out of the outbox.
  if (*changed == 0) return unexpected(StoreError::not_found());
  enqueue_outbox(kSchedulesCollection, id);
  return {};
}

StoreResult<std::vector<Schedule>> Store::list_schedules() {
  // start_time sorts as text, which follows the clock only for padded hours: 09:00 comes before
  // 10:00, but 9:00 would come after it.
  return db_.query(
      "SELECT id, name, enabled, days_of_week, start_time, end_time, timezone, strict, blocklist_ids "
      "FROM schedules WHERE deleted_at IS NULL ORDER BY start_time, name",
      {}, [](sqlite::Row& row) {
        Schedule schedule;
        schedule.id = row.text();
        schedule.name = row.text();
        schedule.enabled = row.integer() != 0;
        // Unreadable days leave the schedule without windows rather than
        // failing every read of all schedules.
        schedule.days_of_week = parse_day_list(row.text()).value_or(std::vector<std::uint8_t>{});
        schedule.start_time = row.text();
        schedule.end_time = row.text();
        schedule.timezone = row.text();
        schedule.strict = row.integer() != 0;
        // Unreadable ids become an empty list in the same way, but a column of the wrong type
        // still fails the whole read.
        schedule.blocklist_ids = parse_string_list(row.text()).value_or(std::vector<std::string>{});
        return schedule;
      });
}

}  // namespace quellin
