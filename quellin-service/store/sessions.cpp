// Sessions: quick ones started on request, schedule ones opened by windows.
#include <algorithm>

#include "quellin-core/ulid.h"
#include "quellin-service/store/json_columns.h"
#include "quellin-service/store/store.h"

namespace quellin {
namespace {

// Every session query selects these, in this order, for session_from_row.
#define SESSION_COLS "id, source, started_at, ends_at, ended_at, end_reason, strict, blocklist_ids, schedule_id"

}  // namespace

Session Store::session_from_row(sqlite::Row& row) const {
  // A time that does not read is taken as now: the row stays usable, and
  // the queries still compare the stored texts.
  auto instant = [this](const std::string& text) { return parse_rfc3339(text).value_or(clock_()); };
  Session session;
  session.id = row.text();
  // Unknown texts read as the ordinary cases: a quick session that completed.
  session.source = parse_session_source(row.text()).value_or(SessionSource::Quick);
  session.started_at = instant(row.text());
  session.ends_at = instant(row.text());
  if (auto ended = row.optional_text()) session.ended_at = instant(*ended);
  if (auto reason = row.optional_text()) {
    session.end_reason = parse_end_reason(*reason).value_or(EndReason::Completed);
  }
  session.strict = row.integer() != 0;
  session.blocklist_ids = parse_string_list(row.text()).value_or(std::vector<std::string>{});
  session.schedule_id = row.optional_text();
  return session;
}

StoreResult<Session> Store::insert_quick_session(std::uint32_t minutes, const std::vector<std::string>& blocklist_ids,
                                                 bool strict) {
  auto ids = string_list_json(blocklist_ids);
  if (!ids) return unexpected(StoreError::db(std::move(ids).error()));
  Session session;
  session.id = new_ulid();
  session.source = SessionSource::Quick;
  session.started_at = clock_();
  session.ends_at = session.started_at + std::chrono::minutes(std::min(minutes, kMaxSessionMinutes));
  session.strict = strict;
  session.blocklist_ids = blocklist_ids;
  auto inserted = db_.execute(
      "INSERT INTO sessions (id, source, started_at, ends_at, strict, blocklist_ids) "
      "VALUES (?1, 'quick', ?2, ?3, ?4, ?5)",
      {session.id, format_store_time(session.started_at), format_store_time(session.ends_at), strict ? 1 : 0, *ids});
  if (!inserted) return unexpected(std::move(inserted).error());
  enqueue_outbox(kSessionsCollection, session.id);
  return session;
}

StoreResult<void> Store::end_session(std::string_view id, EndReason reason) {
  auto changed = db_.execute("UPDATE sessions SET ended_at = ?2, end_reason = ?3 WHERE id = ?1 AND ended_at IS NULL",
                             {id, now_text(), to_text(reason)});
  if (!changed) return unexpected(std::move(changed).error());
  if (*changed == 0) return unexpected(StoreError::not_found());
  enqueue_outbox(kSessionsCollection, id);
  return {};
}

StoreResult<std::vector<Session>> Store::active_sessions(Instant at) {
  return db_.query("SELECT " SESSION_COLS " FROM sessions WHERE ended_at IS NULL AND ends_at > ?1 ORDER BY rowid",
                   {format_store_time(at)}, [this](sqlite::Row& row) { return session_from_row(row); });
}

StoreResult<Session> Store::get_session(std::string_view id) {
  auto session = db_.query_one("SELECT " SESSION_COLS " FROM sessions WHERE id = ?1", {id},
                               [this](sqlite::Row& row) { return session_from_row(row); });
  if (!session || !*session) return unexpected(StoreError::not_found());
  return std::move(**session);
}

StoreResult<std::vector<Session>> Store::session_history(std::uint32_t limit) {
  return db_.query("SELECT " SESSION_COLS " FROM sessions ORDER BY started_at DESC, rowid DESC LIMIT ?1", {limit},
                   [this](sqlite::Row& row) { return session_from_row(row); });
}

StoreResult<std::uint64_t> Store::expire_sessions(Instant now) {
  // Runs every few seconds and nearly always finds nothing: looking first
  // spares the write transaction, which costs far more than the read.
  auto due = db_.query_one("SELECT 1 FROM sessions WHERE ended_at IS NULL AND ends_at <= ?1 LIMIT 1",
                           {format_store_time(now)}, [](sqlite::Row&) { return true; });
  if (!due) return unexpected(std::move(due).error());
  if (!*due) return 0;
  auto ended = db_.query(
      "UPDATE sessions SET ended_at = ends_at, end_reason = 'completed' "
      "WHERE ended_at IS NULL AND ends_at <= ?1 RETURNING id",
      {format_store_time(now)}, [](sqlite::Row& row) { return row.text(); });
  if (!ended) return unexpected(std::move(ended).error());
  for (const std::string& id : *ended) enqueue_outbox(kSessionsCollection, id);
  return ended->size();
}

StoreResult<bool> Store::open_schedule_session(const Schedule& schedule, const Window& window) {
  auto ids = string_list_json(schedule.blocklist_ids);
  if (!ids) return unexpected(StoreError::db(std::move(ids).error()));
  // An open window is seen again on every tick while it lasts: a read finds
  // its session without taking the write transaction.
  auto known = db_.query_one("SELECT 1 FROM sessions WHERE schedule_id = ?1 AND started_at = ?2 LIMIT 1",
                             {schedule.id, format_store_time(window.start)}, [](sqlite::Row&) { return true; });
  if (!known) return unexpected(std::move(known).error());
  if (*known) return false;
  const std::string id = new_ulid();
  // The check for an earlier session of this window (ended ones count) and
  // the insert are one statement.
  auto opened = db_.execute(
      "INSERT INTO sessions (id, source, started_at, ends_at, strict, blocklist_ids, schedule_id) "
      "SELECT ?1, 'schedule', ?2, ?3, ?4, ?5, ?6 "
      "WHERE NOT EXISTS (SELECT 1 FROM sessions WHERE schedule_id = ?6 AND started_at = ?2)",
      {id, format_store_time(window.start), format_store_time(window.end), schedule.strict ? 1 : 0, *ids,
       schedule.id});
  if (!opened) return unexpected(std::move(opened).error());
  if (*opened == 0) return false;
  enqueue_outbox(kSessionsCollection, id);
  return true;
}

StoreResult<std::uint64_t> Store::stop_schedule_sessions(std::string_view schedule_id) {
  auto ended = db_.query(
      "UPDATE sessions SET ended_at = ?2, end_reason = 'stopped' "
      "WHERE schedule_id = ?1 AND ended_at IS NULL RETURNING id",
      {schedule_id, now_text()}, [](sqlite::Row& row) { return row.text(); });
  if (!ended) return unexpected(std::move(ended).error());
  for (const std::string& id : *ended) enqueue_outbox(kSessionsCollection, id);
  return ended->size();
}

}  // namespace quellin

#undef SESSION_COLS
