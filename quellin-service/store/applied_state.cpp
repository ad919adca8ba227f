// The service's key/value state that must outlive a restart.
#include "quellin-service/store/store.h"

namespace quellin {

// A key that is not there is no error: it gives an empty optional inside a good result.
StoreResult<std::optional<std::string>> Store::get_state(std::string_view key) {
  return db_.query_one("SELECT value FROM applied_state WHERE key = ?1", {key},
                       [](sqlite::Row& row) { return row.text(); });
}

// One statement inserts or replaces, so a key has one row at most.
StoreResult<void> Store::set_state(std::string_view key, std::string_view value) {
  auto written = db_.execute(
      "INSERT INTO applied_state (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {key, value});
  if (!written) return unexpected(std::move(written).error());
  return {};
}

// Deleting a key that is not there matches no row and still succeeds.
StoreResult<void> Store::delete_state(std::string_view key) {
  auto deleted = db_.execute("DELETE FROM applied_state WHERE key = ?1", {key});
  if (!deleted) return unexpected(std::move(deleted).error());
  return {};
}

}  // namespace quellin
