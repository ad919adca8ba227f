// The JSON object that stands for one row of a synced collection, in both
// directions: push_row builds it from the row as stored, apply_pulled_row
// writes a received one into its table. Received values are taken as they
// come; a value of the wrong type falls back to the column's default.
#include <algorithm>
#include <chrono>
#include <limits>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-service/store/store.h"

namespace quellin {
namespace {

// A schedule's JSON column as pushed: whatever JSON the stored text holds,
// an empty array when it holds none.
json::Value stored_json(const std::string& text) {
  auto value = json::parse(text);
  return value ? std::move(value).value() : json::Value(json::Array{});
}

// ---- Reading a pulled row ----

const std::string* string_member(const json::Value& row, std::string_view key) {
  const json::Value* value = row.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

std::string text_or(const json::Value& row, std::string_view key, std::string_view fallback) {
  const std::string* text = string_member(row, key);
  return text != nullptr ? *text : std::string(fallback);
}

std::optional<std::string> text_or_null(const json::Value& row, std::string_view key) {
  const std::string* text = string_member(row, key);
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

bool bool_or(const json::Value& row, std::string_view key, bool fallback) {
  const json::Value* value = row.find(key);
  return value != nullptr && value->is_bool() ? value->as_bool() : fallback;
}

// A whole number within the signed 64-bit range; anything else is 0.
std::int64_t sort_order_of(const json::Value& row) {
  const json::Value* value = row.find("sort_order");
  if (value == nullptr) return 0;
  if (value->kind() == json::Kind::Signed) return value->as_signed();
  if (value->kind() == json::Kind::Unsigned &&
      value->as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value->as_unsigned());
  }
  return 0;
}

// Any JSON value, null included, as its compact text; "[]" when absent.
StoreResult<std::string> json_text_or_empty_list(const json::Value* value) {
  if (value == nullptr) return std::string("[]");
  auto text = json::write(*value);
  if (!text) return unexpected(StoreError::db(std::move(text).error()));
  return std::move(text).value();
}

}  // namespace

StoreResult<ScheduleRow> pulled_schedule_row(const json::Value& row) {
  auto days = json_text_or_empty_list(row.find("days_of_week"));
  if (!days) return unexpected(std::move(days).error());
  const json::Value* list_ids = row.find("blocklist_ids");
  if (list_ids == nullptr) list_ids = row.find("blocklist_ulids");
  auto ids = json_text_or_empty_list(list_ids);
  if (!ids) return unexpected(std::move(ids).error());
  return ScheduleRow{text_or(row, "name", "Unnamed"), bool_or(row, "enabled", true), std::move(days).value(),
                     text_or(row, "start_time", "09:00"),  text_or(row, "end_time", "17:00"),
                     text_or(row, "timezone", "UTC"),      bool_or(row, "strict", false),
                     std::move(ids).value(),               text_or_null(row, "deleted_at")};
}

StoreResult<std::optional<ScheduleRow>> Store::schedule_row(std::string_view id) {
  return db_.query_one(
      "SELECT name, enabled, days_of_week, start_time, end_time, timezone, strict, blocklist_ids, deleted_at "
      "FROM schedules WHERE id = ?1",
      {id}, [](sqlite::Row& r) {
        ScheduleRow row;
        row.name = r.text();
        row.enabled = r.integer() != 0;
        row.days_of_week = r.text();
        row.start_time = r.text();
        row.end_time = r.text();
        row.timezone = r.text();
        row.strict = r.integer() != 0;
        row.blocklist_ids = r.text();
        row.deleted_at = r.optional_text();
        return row;
      });
}

StoreResult<std::optional<json::Value>> Store::push_row(std::string_view collection, std::string_view row_id) {
  using Pushed = std::optional<json::Value>;
  if (collection == kBlocklistsCollection) {
    return db_.query_one("SELECT name, color, icon, sort_order, deleted_at FROM blocklists WHERE id = ?1",
                             {row_id}, [&](sqlite::Row& r) {
                               json::Object o;
                               o.push_back({"name", r.text()});
                               o.push_back({"color", r.optional_text()});
                               o.push_back({"icon", r.optional_text()});
                               o.push_back({"sort_order", r.integer()});
                               o.push_back({"deleted_at", r.optional_text()});
                               o.push_back({"ulid", std::string(row_id)});
                               return json::Value(std::move(o));
                             });
  }
  if (collection == kBlocklistItemsCollection) {
    return db_.query_one(
        "SELECT blocklist_id, pattern, kind, note, deleted_at FROM blocklist_items WHERE id = ?1", {row_id},
        [&](sqlite::Row& r) {
          json::Object o;
          o.push_back({"blocklist_ulid", r.text()});
          o.push_back({"pattern", r.text()});
          o.push_back({"kind", r.text()});
          o.push_back({"note", r.optional_text()});
          o.push_back({"deleted_at", r.optional_text()});
          o.push_back({"ulid", std::string(row_id)});
          return json::Value(std::move(o));
        });
  }
  if (collection == kSchedulesCollection) {
    auto stored = schedule_row(row_id);
    if (!stored) return unexpected(std::move(stored).error());
    if (!*stored) return Pushed();
    ScheduleRow& s = **stored;
    json::Object o;
    o.push_back({"name", std::move(s.name)});
    o.push_back({"enabled", s.enabled});
    o.push_back({"days_of_week", stored_json(s.days_of_week)});
    o.push_back({"start_time", std::move(s.start_time)});
    o.push_back({"end_time", std::move(s.end_time)});
    o.push_back({"timezone", std::move(s.timezone)});
    o.push_back({"strict", s.strict});
    o.push_back({"blocklist_ids", stored_json(s.blocklist_ids)});
    o.push_back({"deleted_at", s.deleted_at});
    o.push_back({"ulid", std::string(row_id)});
    return Pushed(json::Value(std::move(o)));
  }
  if (collection == kSessionsCollection) {
    // The session as the store reads it everywhere else, so its source,
    // end reason, times and list ids follow the reader's own rules.
    auto session = db_.query_one(
        "SELECT id, source, started_at, ends_at, ended_at, end_reason, strict, blocklist_ids, schedule_id "
        "FROM sessions WHERE id = ?1",
        {row_id}, [this](sqlite::Row& r) { return session_from_row(r); });
    if (!session) return unexpected(std::move(session).error());
    if (!*session) return Pushed();
    const Session& s = **session;
    json::Array ids(s.blocklist_ids.begin(), s.blocklist_ids.end());
    json::Object o;
    o.push_back({"ulid", s.id});
    o.push_back({"source", to_text(s.source)});
    o.push_back({"schedule_id", s.schedule_id});
    o.push_back({"started_at", format_store_time(s.started_at)});
    o.push_back({"ends_at", format_store_time(s.ends_at)});
    o.push_back({"ended_at", s.ended_at ? json::Value(format_store_time(*s.ended_at)) : json::Value()});
    o.push_back({"end_reason", s.end_reason ? json::Value(to_text(*s.end_reason)) : json::Value()});
    o.push_back({"strict", s.strict});
    o.push_back({"blocklist_ids", std::move(ids)});
    return Pushed(json::Value(std::move(o)));
  }
  return Pushed();
}

StoreResult<void> Store::apply_pulled_row(std::string_view collection, const json::Value& row) {
  if (!row.is_object()) return {};
  const std::string* id = string_member(row, "ulid");
  if (id == nullptr || id->empty()) return {};
  const std::optional<std::string> deleted_at = text_or_null(row, "deleted_at");
  const Instant now_at = clock_();
  const std::string now = format_store_time(now_at);

  StoreResult<std::int64_t> written = 0;
  if (collection == kBlocklistsCollection) {
    written = db_.execute(
        "INSERT INTO blocklists (id, name, color, icon, sort_order, created_at, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, color = excluded.color, icon = excluded.icon, "
        "sort_order = excluded.sort_order, deleted_at = excluded.deleted_at",
        {*id, text_or(row, "name", "Unnamed"), text_or_null(row, "color"), text_or_null(row, "icon"),
         sort_order_of(row), now, deleted_at});
  } else if (collection == kBlocklistItemsCollection) {
    const std::string list_id = text_or(row, "blocklist_ulid", "");
    auto list = db_.query_one("SELECT 1 FROM blocklists WHERE id = ?1", {list_id}, [](sqlite::Row&) { return 1; });
    if (!list) return unexpected(std::move(list).error());
    if (!*list) return unexpected(StoreError::not_found());
    written = db_.execute(
        "INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, note, created_at, deleted_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT (id) DO UPDATE SET blocklist_id = excluded.blocklist_id, pattern = excluded.pattern, "
        "kind = excluded.kind, note = excluded.note, deleted_at = excluded.deleted_at",
        {*id, list_id, text_or(row, "pattern", ""), text_or(row, "kind", "domain"), text_or_null(row, "note"), now,
         deleted_at});
  } else if (collection == kSchedulesCollection) {
    auto schedule = pulled_schedule_row(row);
    if (!schedule) return unexpected(std::move(schedule).error());
    written = db_.execute(
        "INSERT INTO schedules (id, name, enabled, days_of_week, start_time, end_time, timezone, strict, "
        "blocklist_ids, created_at, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, enabled = excluded.enabled, "
        "days_of_week = excluded.days_of_week, start_time = excluded.start_time, end_time = excluded.end_time, "
        "timezone = excluded.timezone, strict = excluded.strict, blocklist_ids = excluded.blocklist_ids, "
        "deleted_at = excluded.deleted_at",
        {*id, schedule->name, schedule->enabled ? 1 : 0, schedule->days_of_week, schedule->start_time,
         schedule->end_time, schedule->timezone, schedule->strict ? 1 : 0, schedule->blocklist_ids, now,
         schedule->deleted_at});
  } else if (collection == kSessionsCollection) {
    // The session queries compare and order these times as texts, which
    // holds only for the store's own form: a time sent as 09:00:00Z or
    // 11:00:00+02:00 would end the session at the wrong moment and would
    // not match its schedule window, so a second session could open for
    // it. Times are therefore stored in the store's form; one that does not
    // read is stored as now, which is how the session reader takes it.
    auto time_or_now = [&](std::string_view key) {
      const std::string* text = string_member(row, key);
      return text != nullptr ? parse_rfc3339(*text).value_or(now_at) : now_at;
    };
    auto store_time = [&](const std::string& text) { return format_store_time(parse_rfc3339(text).value_or(now_at)); };
    // A session lasts no longer than one started here may: at most 1440
    // minutes from its start, or from its arrival when it starts later, so
    // that no server can hold a strict session on this machine for years.
    const Instant started_at = time_or_now("started_at");
    const Instant longest = std::min(started_at, now_at) + std::chrono::minutes(kMaxSessionMinutes);
    const Instant ends_at = std::min(time_or_now("ends_at"), longest);
    std::optional<std::string> ended_at = text_or_null(row, "ended_at");
    if (ended_at) ended_at = store_time(*ended_at);
    auto ids = json_text_or_empty_list(row.find("blocklist_ids"));
    if (!ids) return unexpected(std::move(ids).error());
    written = db_.execute(
        "INSERT INTO sessions (id, source, started_at, ends_at, ended_at, end_reason, strict, blocklist_ids, "
        "schedule_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (id) DO UPDATE SET ended_at = excluded.ended_at, end_reason = excluded.end_reason",
        {*id, text_or(row, "source", "quick"), format_store_time(started_at), format_store_time(ends_at), ended_at,
         text_or_null(row, "end_reason"), bool_or(row, "strict", false) ? 1 : 0, *ids,
         text_or_null(row, "schedule_id")});
  }
  if (!written) return unexpected(std::move(written).error());
  return {};
}

}  // namespace quellin
