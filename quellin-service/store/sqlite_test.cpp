#include "quellin-service/store/sqlite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quellin-platform/testing/temp_folder.h"

namespace quellin::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  SqliteTest() : db_(std::move(Database::open(folder_ / "t.db")).value()) {
    EXPECT_TRUE(db_.execute_script("CREATE TABLE t (i INTEGER, s TEXT, b BLOB, r REAL);"));
  }

  quellin::testing::TempFolder folder_;
  Database db_;
};

TEST_F(SqliteTest, ColumnReadsRefuseEveryOtherStoredType) {
  // Values that the column affinity cannot turn into its own type keep
  // their type: a text of letters in an integer column, a blob anywhere.
  ASSERT_TRUE(db_.execute("INSERT INTO t (i, s, b, r) VALUES ('abc', 'x', x'00', 1.5)"));
  ASSERT_TRUE(db_.execute("INSERT INTO t (i, s, b, r) VALUES (NULL, NULL, NULL, NULL)"));

  struct Case {
    const char* sql;
    bool as_integer;
    bool ok;
    const char* fault;
  };
  const Case cases[] = {
      {"SELECT i FROM t WHERE rowid = 1", true, false, "column 0 (i) holds a text where an integer is expected"},
      {"SELECT r FROM t WHERE rowid = 1", true, false, "column 0 (r) holds a real where an integer is expected"},
      {"SELECT i FROM t WHERE rowid = 2", true, false, "column 0 (i) holds NULL where an integer is expected"},
      {"SELECT s FROM t WHERE rowid = 1", false, true, ""},
      {"SELECT b FROM t WHERE rowid = 1", false, false, "column 0 (b) holds a blob where a text is expected"},
      {"SELECT 5 AS n", false, false, "column 0 (n) holds an integer where a text is expected"},
      {"SELECT s FROM t WHERE rowid = 2", false, false, "column 0 (s) holds NULL where a text is expected"},
  };
  for (const Case& c : cases) {
    auto row = db_.query_one(c.sql, {}, [&](Row& r) {
      if (c.as_integer) {
        r.integer();
      } else {
        r.text();
      }
      return 0;
    });
    EXPECT_EQ(row.has_value(), c.ok) << c.sql;
    if (!row) {
      EXPECT_EQ(row.error().text(), std::string("database error: ") + c.fault) << c.sql;
    }
  }
}

TEST_F(SqliteTest, OptionalTextReadsNullAsNothing) {
  ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES (NULL), ('')"));
  auto rows = db_.query("SELECT s FROM t ORDER BY rowid", {}, [](Row& r) { return r.optional_text(); });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<std::optional<std::string>>{std::nullopt, ""}));
}

TEST_F(SqliteTest, AFailedReadStopsTheRowAndLaterReadsGiveNothing) {
  auto row = db_.query_one("SELECT 'x', 'y'", {}, [](Row& r) {
    auto first = r.integer();
    auto second = r.text();
    return std::make_pair(first, second);
  });
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), "database error: column 0 ('x') holds a text where an integer is expected");
}

TEST_F(SqliteTest, ParametersAreBoundByNumberAndNeverSpliced) {
  const std::string hostile = "x'); DROP TABLE t; --";
  ASSERT_TRUE(db_.execute("INSERT INTO t (i, s) VALUES (?2, ?1)", {hostile, 7}));
  // An empty text stays an empty text, not NULL; a missing optional is NULL.
  ASSERT_TRUE(db_.execute("INSERT INTO t (i, s, b) VALUES (?1, ?2, ?3)",
                          {8, std::string_view(), std::optional<std::string>()}));
  auto rows = db_.query("SELECT i, s, b IS NULL FROM t ORDER BY rowid", {}, [](Row& r) {
    auto i = r.integer();
    auto s = r.text();
    return std::make_tuple(i, s, r.integer());
  });
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], std::make_tuple(std::int64_t{7}, hostile, std::int64_t{1}));
  EXPECT_EQ((*rows)[1], std::make_tuple(std::int64_t{8}, std::string(), std::int64_t{1}));
}

TEST_F(SqliteTest, RefusesMisuseOfStatements) {
  auto wrong_count = db_.execute("INSERT INTO t (i) VALUES (?1)", {1, 2});
  ASSERT_FALSE(wrong_count);
  EXPECT_EQ(wrong_count.error().text(), "database error: the statement takes 1 parameters, 2 given");

  auto two = db_.execute("DELETE FROM t; DROP TABLE t");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(), "database error: more than one statement in the SQL text");

  auto bad = db_.execute("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), StoreError::Kind::Db);
  EXPECT_NE(bad.error().message().find("syntax error"), std::string::npos);
}

TEST_F(SqliteTest, ExecuteCountsChangedRows) {
  ASSERT_TRUE(db_.execute("INSERT INTO t (i) VALUES (1), (2), (3)"));
  auto changed = db_.execute("UPDATE t SET s = 'x' WHERE i >= ?1", {2});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
}

TEST_F(SqliteTest, StatementsUsedAgainBehaveAsFreshOnes) {
  ASSERT_TRUE(db_.execute("INSERT INTO t (i, s) VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  const char* by_number = "SELECT s FROM t WHERE i >= ?1 ORDER BY i";
  auto texts = [&](int from) {
    return db_.query(by_number, {from}, [](Row& r) { return r.text(); }).value_or(std::vector<std::string>{"failed"});
  };
  // Each use binds its own parameters; a failed bind leaves nothing behind.
  EXPECT_EQ(texts(2), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(db_.query(by_number, {1, 2}, [](Row& r) { return r.text(); }));
  EXPECT_EQ(texts(1), (std::vector<std::string>{"a", "b", "c"}));

  // The same text twice at once: each use has a statement of its own.
  auto outer = db_.query(by_number, {1}, [&](Row& r) { return r.text() + std::to_string(texts(3).size()); });
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (std::vector<std::string>{"a1", "b1", "c1"}));

  // A read that stopped after its first row holds no lock: another
  // connection can write at once.
  auto first = db_.query_one(by_number, {1}, [](Row& r) { return r.text(); });
  ASSERT_TRUE(first);
  auto other = Database::open(folder_ / "t.db");
  ASSERT_TRUE(other);
  auto written = other->execute("UPDATE t SET s = 'z' WHERE i = 3");
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(texts(3), std::vector<std::string>{"z"});

  // A change of the schema, here or through the other connection, shows.
  const char* all = "SELECT * FROM t WHERE i = 1";
  auto columns = [&] { return db_.query_one(all, {}, [](Row& r) { return r.integer(); }); };
  ASSERT_TRUE(columns());
  ASSERT_TRUE(other->execute("ALTER TABLE t DROP COLUMN i"));
  auto changed = columns();
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().message().find("no such column: i"), std::string::npos) << changed.error().text();
  ASSERT_TRUE(db_.execute_script("DROP TABLE t;"));
  auto dropped = db_.query(by_number, {1}, [](Row& r) { return r.text(); });
  ASSERT_FALSE(dropped);
  EXPECT_NE(dropped.error().message().find("no such table: t"), std::string::npos) << dropped.error().text();
}

TEST_F(SqliteTest, ATransactionKeepsItsWritesOnlyWhenCommitted) {
  auto rows = [&] {
    return db_.query("SELECT s FROM t ORDER BY rowid", {}, [](Row& r) { return r.text(); }).value();
  };
  {
    auto kept = Transaction::begin(db_).value();
    ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('a')"));
    ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('b')"));
    EXPECT_TRUE(kept.commit());
  }
  {
    auto dropped = Transaction::begin(db_).value();
    ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('c')"));
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));

  // Inside another transaction, committing the inner one commits nothing:
  // the outer one still takes it all back.
  {
    auto outer = Transaction::begin(db_).value();
    {
      auto inner = Transaction::begin(db_).value();
      ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('d')"));
      EXPECT_TRUE(inner.commit());
    }
    EXPECT_EQ(rows().size(), 3u);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));

  // Another connection sees nothing of an open transaction.
  auto other = Database::open(folder_ / "t.db");
  ASSERT_TRUE(other);
  {
    auto open = Transaction::begin(db_).value();
    ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('e')"));
    auto seen = other->query_one("SELECT COUNT(*) FROM t", {}, [](Row& r) { return r.integer(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(**seen, 2);
    EXPECT_TRUE(open.commit());
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b", "e"}));
}

TEST_F(SqliteTest, ATransactionThatCannotTakeTheWriteLockFailsWithTheLocksError) {
  // Another connection holds the write lock past the busy timeout: begin
  // fails with SQLite's text, and nothing of this connection stays open.
  auto other = Database::open(folder_ / "t.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(db_.set_busy_timeout(20));
  ASSERT_TRUE(other->execute_script("BEGIN IMMEDIATE;"));
  auto refused = Transaction::begin(db_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "database error: database is locked");

  // Once the lock is free, this connection is not left inside a transaction.
  ASSERT_TRUE(other->execute_script("COMMIT;"));
  auto later = Transaction::begin(db_);
  ASSERT_TRUE(later) << later.error().text();
  ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('x')"));
  ASSERT_TRUE(later->commit());
  auto count = other->query_one("SELECT COUNT(*) FROM t", {}, [](Row& r) { return r.integer(); });
  ASSERT_TRUE(count);
  EXPECT_EQ(**count, 1);
}

TEST_F(SqliteTest, AReadTransactionSeesOneStateAndLeavesWritesFree) {
  ASSERT_TRUE(db_.execute("PRAGMA journal_mode=WAL"));
  auto other = Database::open(folder_ / "t.db");
  ASSERT_TRUE(other);
  auto count = [&] {
    return *db_.query_one("SELECT COUNT(*) FROM t", {}, [](Row& r) { return r.integer(); }).value();
  };
  ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('a')"));
  {
    auto reading = ReadTransaction::begin(db_);
    EXPECT_EQ(count(), 1);
    // Another connection writes meanwhile; this one goes on seeing the
    // state its first read saw.
    ASSERT_TRUE(other->execute("INSERT INTO t (s) VALUES ('b')"));
    EXPECT_EQ(count(), 1);
  }
  EXPECT_EQ(count(), 2);
  // Its end let the lock go: this connection writes again.
  {
    auto writing = Transaction::begin(db_);
    ASSERT_TRUE(writing) << writing.error().text();
    ASSERT_TRUE(db_.execute("INSERT INTO t (s) VALUES ('c')"));
    // Inside a write transaction it neither commits nor takes back anything.
    { auto reading = ReadTransaction::begin(db_); }
    auto seen = other->query_one("SELECT COUNT(*) FROM t", {}, [](Row& r) { return r.integer(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(**seen, 2);
    EXPECT_TRUE(writing->commit());
  }
  EXPECT_EQ(count(), 3);
}

}  // namespace
}  // namespace quellin::sqlite
