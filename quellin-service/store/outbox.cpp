// The sync outbox (rows changed here and not yet pushed) and the pull
// watermarks.
#include <limits>

#include "quellin-service/store/store.h"

namespace quellin {

// Keeps one entry for each collection and row id. Queuing a row again only sets queued_at to the
// present time, which moves it behind older entries in outbox_page and keeps a delete_outbox with
// the earlier time from matching it.
void Store::enqueue_outbox(std::string_view collection, std::string_view row_id) {
  // A failed queue write must not fail the change it follows.
  (void)db_.execute(
      "INSERT INTO outbox (collection, row_ulid, queued_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (collection, row_ulid) DO UPDATE SET queued_at = excluded.queued_at",
      {collection, row_id, now_text()});
}

StoreResult<std::uint32_t> Store::outbox_count() {
  auto count = db_.query_one("SELECT COUNT(*) FROM outbox", {}, [](sqlite::Row& row) { return row.integer(); });
  if (!count) return unexpected(std::move(count).error());
  const std::int64_t n = count->value_or(0);
  // Checked before the cast, which would otherwise wrap: 4294967296 would come out as 0.
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) {
    return unexpected(StoreError::db("the outbox count does not fit in 32 bits"));
  }
  return static_cast<std::uint32_t>(n);
}

// Gives the oldest entries first. A caller passes each entry's queued_at back to delete_outbox
// once the row is dealt with.
StoreResult<std::vector<OutboxEntry>> Store::outbox_page(std::string_view collection, std::uint32_t limit) {
  return db_.query("SELECT row_ulid, queued_at FROM outbox WHERE collection = ?1 ORDER BY queued_at LIMIT ?2",
                   {collection, limit}, [](sqlite::Row& row) {
                     OutboxEntry entry;
                     // Each read takes the next selected column, so these lines must keep the
                     // order of the SELECT.
                     entry.row_id = row.text();
                     entry.queued_at = row.text();
                     return entry;
                   });
}

StoreResult<bool> Store::outbox_contains(std::string_view collection, std::string_view row_id) {
  auto found = db_.query_one("SELECT 1 FROM outbox WHERE collection = ?1 AND row_ulid = ?2", {collection, row_id},
                             [](sqlite::Row&) { return true; });
  if (!found) return unexpected(std::move(found).error());
  return found->has_value();
}

// Deletes the entry only while it still has the given queued_at. A row queued again in the
// meantime has a newer time and stays for another push. Matching no entry counts as success.
StoreResult<void> Store::delete_outbox(std::string_view collection, std::string_view row_id,
                                       std::string_view queued_at) {
  auto deleted = db_.execute("DELETE FROM outbox WHERE collection = ?1 AND row_ulid = ?2 AND queued_at = ?3",
                             {collection, row_id, queued_at});
  if (!deleted) return unexpected(std::move(deleted).error());
  return {};
}

StoreResult<std::optional<std::string>> Store::last_pulled_at(std::string_view collection) {
  auto watermark = db_.query_one("SELECT last_pulled_at FROM sync_state WHERE collection = ?1", {collection},
                                 [](sqlite::Row& row) { return row.optional_text(); });
  if (!watermark) return unexpected(std::move(watermark).error());
  // The outer optional is empty when the collection has no row, the inner one when its stored
  // value is NULL. Callers get an empty optional for both.
  if (!*watermark) return std::optional<std::string>();
  return std::move(**watermark);
}

// The text is stored as given, neither parsed nor compared, so an earlier time also replaces a
// later one.
StoreResult<void> Store::set_last_pulled_at(std::string_view collection, std::string_view server_time) {
  auto written = db_.execute(
      "INSERT INTO sync_state (collection, last_pulled_at) VALUES (?1, ?2) "
      "ON CONFLICT (collection) DO UPDATE SET last_pulled_at = excluded.last_pulled_at",
      {collection, server_time});
  if (!written) return unexpected(std::move(written).error());
  return {};
}

}  // namespace quellin
