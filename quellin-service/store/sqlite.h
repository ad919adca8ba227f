// A small RAII layer over the SQLite C API, used only by the store. Values go
// into statements as numbered bound parameters only, never spliced into SQL
// text. Every column read checks the value's stored type first: a value of
// the wrong type is an error, never a silent conversion.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quellin-service/store/store_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quellin::sqlite {

// One value for a numbered parameter: NULL, an integer or a text. A bool has
// no constructor on purpose: the store writes flags as 1 or 0 explicitly.
class Param {
 public:
  Param(std::nullptr_t) {}
  Param(std::string_view text) : value_(text) {}
  Param(const std::string& text) : value_(std::string_view(text)) {}
  Param(const char* text) : value_(std::string_view(text)) {}
  // NULL when empty.
  Param(const std::optional<std::string>& text) {
    if (text) value_ = std::string_view(*text);
  }
  template <std::integral I>
    requires(!std::same_as<I, bool> && (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)))
  Param(I number) : value_(static_cast<std::int64_t>(number)) {}

  const std::variant<std::nullptr_t, std::int64_t, std::string_view>& value() const { return value_; }

 private:
  std::variant<std::nullptr_t, std::int64_t, std::string_view> value_ = nullptr;
};

// The current row of a statement, read column by column from the first.
// The first failed read is kept; later reads give empty values, so a caller
// reads a whole row and checks error() once.
class Row {
 public:
  // A TEXT value. NULL or any other type is an error.
  std::string text();
  // NULL gives nothing; a TEXT value its text; any other type is an error.
  std::optional<std::string> optional_text();
  // An INTEGER value. NULL or any other type (a text of digits included) is an error.
  std::int64_t integer();

  const std::optional<StoreError>& error() const { return error_; }

 private:
  friend class Statement;
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
  // The next column's stored type, or nothing once a read failed.
  std::optional<int> next_column(int& index);
  void wrong_type(int index, int found, std::string_view expected);

  sqlite3_stmt* statement_;
  int next_ = 0;
  std::optional<StoreError> error_;
};

struct StatementCache;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Runs to the next row: true when one is ready, false when the statement is done.
  StoreResult<bool> step();
  // A reader over the row that step() made ready.
  Row row() { return Row(statement_); }

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  // Gives the statement back to its cache, reset, or finalizes it.
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  // Where it goes back to when done; none while its SQL text is unchecked.
  std::weak_ptr<StatementCache> cache_;
};

class Database;

// Keeps the statements run from its start until commit() in one write
// transaction: one sync to disk for all of them, and all of them or none
// in the file. Not committed, it rolls back when it goes. Inside another
// transaction it adds nothing: the outer one decides.
class Transaction {
 public:
  // Takes the file's write lock now, waiting for it as long as the busy
  // timeout allows. When another connection keeps it longer, fails with
  // SQLite's "database is locked": the caller gives up there, instead of
  // waiting the whole timeout again in each write that would follow.
  static StoreResult<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Commits what this transaction began; a failed commit leaves nothing of it.
  StoreResult<void> commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;  // null when this transaction began nothing
};

// Keeps the statements run from its start until it goes on one view of the
// file, under one read lock: the first statement takes the file's read lock
// and the end lets it go, instead of every statement taking and letting go
// its own. For reads only: a write inside it could fail at once where
// another connection wrote since it began. Inside another transaction it
// adds nothing.
class ReadTransaction {
 public:
  // Takes no lock yet; when it cannot begin, the statements run each on its own.
  static ReadTransaction begin(Database& db);

  ReadTransaction(ReadTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  ReadTransaction& operator=(ReadTransaction&&) = delete;
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction();

 private:
  explicit ReadTransaction(Database* db) : db_(db) {}

  Database* db_ = nullptr;  // null when this transaction began nothing
};

class Database {
 public:
  // Opens (creating it when missing) the file read-write, with URI file
  // names allowed and without SQLite's own per-connection mutex: the caller
  // serialises every use of the connection.
  static StoreResult<Database> open(const std::filesystem::path& file);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // How long a statement waits for another connection's lock before it fails.
  StoreResult<void> set_busy_timeout(int milliseconds);

  // From now on, counts every row that this connection inserts, updates or
  // deletes in one of `tables` (whatever the statement or the caller).
  // Replaces the tables watched before.
  void watch_tables(std::vector<std::string> tables);
  // The rows counted since watch_tables; 0 when nothing is watched.
  std::uint64_t watched_changes() const;
  // Those of them in the first `tables` watched tables.
  std::uint64_t watched_changes(std::size_t tables) const;
  // The rows this connection has inserted, updated or deleted since it
  // opened, in any table.
  std::uint64_t total_changes() const;
  // A number that changes whenever another connection (another process
  // above all) has committed a change to the file since it was last read.
  StoreResult<std::int64_t> data_version();

  // Runs several statements that take no parameters (the schema).
  StoreResult<void> execute_script(const std::string& sql);

  // Prepares exactly one statement and binds `params` to ?1, ?2, ... in
  // order. The number of parameters must match the statement's. Parsing
  // SQL costs more than running most of the store's statements, so a
  // statement that is done goes back, reset, to be given out again for the
  // same text; SQLite prepares it anew by itself when the schema changed.
  StoreResult<Statement> prepare(std::string_view sql, std::initializer_list<Param> params = {});

  // Runs one statement to its end, skipping any rows it gives, and returns
  // the number of rows it changed.
  StoreResult<std::int64_t> execute(std::string_view sql, std::initializer_list<Param> params = {});

  // Every row of one statement, each turned into a value by `read`. The
  // first failure of any step or column read fails the whole call.
  template <class Read>
  auto query(std::string_view sql, std::initializer_list<Param> params, Read read)
      -> StoreResult<std::vector<std::invoke_result_t<Read&, Row&>>>;

  // The first row only, or nothing when there is none.
  template <class Read>
  auto query_one(std::string_view sql, std::initializer_list<Param> params, Read read)
      -> StoreResult<std::optional<std::invoke_result_t<Read&, Row&>>>;

 private:
  friend class Transaction;
  friend class ReadTransaction;
  struct Watch {
    std::vector<std::string> tables;
    std::vector<std::uint64_t> changes;  // one count for each table
    std::uint64_t base = 0;              // counted before the tables last changed
  };

  explicit Database(sqlite3* db);
  StoreError last_error() const;
  void close();

  sqlite3* db_ = nullptr;
  // Shared with the statements given out, which outlive a move.
  std::shared_ptr<StatementCache> cache_;
  // On the heap: SQLite keeps its address while the Database moves.
  std::unique_ptr<Watch> watch_;
};

template <class Read>
auto Database::query(std::string_view sql, std::initializer_list<Param> params, Read read)
    -> StoreResult<std::vector<std::invoke_result_t<Read&, Row&>>> {
  auto statement = prepare(sql, params);
  if (!statement) return unexpected(std::move(statement).error());
  std::vector<std::invoke_result_t<Read&, Row&>> rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return unexpected(std::move(more).error());
    if (!*more) return rows;
    Row row = statement->row();
    auto value = read(row);
    if (row.error()) return unexpected(*row.error());
    rows.push_back(std::move(value));
  }
}

template <class Read>
auto Database::query_one(std::string_view sql, std::initializer_list<Param> params, Read read)
    -> StoreResult<std::optional<std::invoke_result_t<Read&, Row&>>> {
  auto statement = prepare(sql, params);
  if (!statement) return unexpected(std::move(statement).error());
  auto more = statement->step();
  if (!more) return unexpected(std::move(more).error());
  if (!*more) return std::optional<std::invoke_result_t<Read&, Row&>>();
  Row row = statement->row();
  auto value = read(row);
  if (row.error()) return unexpected(*row.error());
  return std::optional<std::invoke_result_t<Read&, Row&>>(std::move(value));
}

}  // namespace quellin::sqlite
