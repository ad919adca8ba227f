// A store in a fresh temporary folder with a clock the test sets, and a
// second connection to the same file for planting rows the service itself
// would never write.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/time_text.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/store/sqlite.h"
#include "quellin-service/store/store.h"

namespace quellin::testing {

inline Instant at(std::string_view text) {
  auto instant = parse_rfc3339(text);
  if (!instant) std::abort();
  return *instant;
}

class StoreTest : public ::testing::Test {
 protected:
  Store open_store() {
    auto store = Store::open_in(folder_.path(), [this] { return now_; });
    if (!store) {
      ADD_FAILURE() << store.error().text();
      std::abort();
    }
    return std::move(store).value();
  }

  // Another connection to the same database file.
  sqlite::Database raw() {
    auto db = sqlite::Database::open(folder_ / "quellin.db");
    if (!db) std::abort();
    return std::move(db).value();
  }

  // Runs SQL on the second connection; the test fails when it does.
  void plant(std::string_view sql, std::initializer_list<sqlite::Param> params = {}) {
    auto db = raw();
    auto done = db.execute(sql, params);
    ASSERT_TRUE(done) << done.error().text();
  }

  // One text column of every row of a query on the second connection.
  std::vector<std::string> texts(std::string_view sql, std::initializer_list<sqlite::Param> params = {}) {
    auto db = raw();
    auto rows = db.query(sql, params, [](sqlite::Row& row) { return row.optional_text().value_or("<null>"); });
    if (!rows) {
      ADD_FAILURE() << rows.error().text();
      return {};
    }
    return *rows;
  }

  // "collection/row" of every outbox entry, oldest queue time first.
  std::vector<std::string> outbox() {
    return texts("SELECT collection || '/' || row_ulid FROM outbox ORDER BY queued_at, rowid");
  }

  void clear_outbox() { plant("DELETE FROM outbox"); }

  TempFolder folder_;
  Instant now_ = at("2025-03-03T08:00:00Z");
  Store store_ = open_store();
};

}  // namespace quellin::testing
