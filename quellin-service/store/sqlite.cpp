#include "quellin-service/store/sqlite.h"

#include <algorithm>

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quellin::sqlite {

// The prepared statements of one connection that are not in use, by their
// SQL text. Two uses of one text at once get two statements.
struct StatementCache {
  // The store's statements are a fixed set of texts; past this many
  // different ones, statements are finalized instead of kept.
  static constexpr std::size_t kMaxTexts = 256;

  // Looks texts up without copying them into a std::string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle;

  ~StatementCache() {
    for (auto& [sql, statements] : idle) {
      for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
    }
  }

  sqlite3_stmt* take(std::string_view sql) {
    auto found = idle.find(sql);
    if (found == idle.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* statement = found->second.back();
    found->second.pop_back();
    return statement;
  }

  void give_back(sqlite3_stmt* statement) {
    // Ends its read or write at once, as finalizing would, and lets go of
    // the bound texts.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const char* sql = sqlite3_sql(statement);
    if (idle.size() >= kMaxTexts && idle.find(std::string_view(sql)) == idle.end()) {
      sqlite3_finalize(statement);
      return;
    }
    idle[sql].push_back(statement);
  }
};

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real";
    case SQLITE_TEXT:
      return "a text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "NULL";
  }
}

StoreError error_of(sqlite3* db, int code) {
  if (db == nullptr) return StoreError::db(sqlite3_errstr(code));
  return StoreError::db(sqlite3_errmsg(db));
}

}  // namespace

// ---- Row ----

std::optional<int> Row::next_column(int& index) {
  index = next_++;
  if (error_) return std::nullopt;
  if (index >= sqlite3_column_count(statement_)) {
    error_ = StoreError::db(fmt::format("column index {} out of range", index));
    return std::nullopt;
  }
  return sqlite3_column_type(statement_, index);
}

void Row::wrong_type(int index, int found, std::string_view expected) {
  const char* name = sqlite3_column_name(statement_, index);
  error_ = StoreError::db(fmt::format("column {} ({}) holds {} where {} is expected", index,
                                      name == nullptr ? "?" : name, type_name(found), expected));
}

std::optional<std::string> Row::optional_text() {
  int index = 0;
  auto type = next_column(index);
  if (!type || *type == SQLITE_NULL) return std::nullopt;
  if (*type != SQLITE_TEXT) {
    wrong_type(index, *type, "a text");
    return std::nullopt;
  }
  const unsigned char* bytes = sqlite3_column_text(statement_, index);
  const int size = sqlite3_column_bytes(statement_, index);
  if (bytes == nullptr) {
    // A TEXT value only comes back without bytes when memory ran out.
    error_ = StoreError::db("out of memory");
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string Row::text() {
  const int index = next_;
  auto value = optional_text();
  if (value) return std::move(*value);
  if (!error_) wrong_type(index, SQLITE_NULL, "a text");
  return {};
}

std::int64_t Row::integer() {
  int index = 0;
  auto type = next_column(index);
  if (!type) return 0;
  if (*type != SQLITE_INTEGER) {
    wrong_type(index, *type, "an integer");
    return 0;
  }
  return sqlite3_column_int64(statement_, index);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      cache_(std::move(other.cache_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (statement_ == nullptr) return;
  if (auto cache = cache_.lock()) {
    cache->give_back(std::exchange(statement_, nullptr));
  } else {
    sqlite3_finalize(std::exchange(statement_, nullptr));
  }
}

StoreResult<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return unexpected(error_of(db_, code));
}

// ---- Database ----

StoreResult<Database> Database::open(const std::filesystem::path& file) {
  const std::string name = file.string();
  if (name.find('\0') != std::string::npos) {
    return unexpected(StoreError::db("the database path holds a NUL byte"));
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    StoreError error = error_of(db, code);
    sqlite3_close_v2(db);
    return unexpected(std::move(error));
  }
  return Database(db);
}

Database::Database(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)), watch_(std::move(other.watch_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    watch_ = std::move(other.watch_);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // The kept statements first: a statement still given out is finalized
  // when it is done, and SQLite closes the file then.
  cache_.reset();
  sqlite3_close_v2(db_);
}

void Database::watch_tables(std::vector<std::string> tables) {
  if (!watch_) watch_ = std::make_unique<Watch>();
  // The counts only ever grow: what was counted before goes on in the base.
  watch_->base = watched_changes();
  watch_->changes.assign(tables.size(), 0);
  watch_->tables = std::move(tables);
  // The hook sees every row change of this connection, with its table, so
  // no write path can be missed. Tables here are all rowid tables, the only
  // kind the hook reports.
  sqlite3_update_hook(
      db_,
      [](void* data, int, const char*, const char* table, sqlite3_int64) {
        auto* watch = static_cast<Watch*>(data);
        for (std::size_t i = 0; i < watch->tables.size(); ++i) {
          if (watch->tables[i] == table) {
            ++watch->changes[i];
            return;
          }
        }
      },
      watch_.get());
}

std::uint64_t Database::watched_changes() const { return watched_changes(watch_ ? watch_->tables.size() : 0); }

std::uint64_t Database::watched_changes(std::size_t tables) const {
  if (!watch_) return 0;
  std::uint64_t sum = watch_->base;
  for (std::size_t i = 0; i < std::min(tables, watch_->changes.size()); ++i) sum += watch_->changes[i];
  return sum;
}

std::uint64_t Database::total_changes() const { return static_cast<std::uint64_t>(sqlite3_total_changes64(db_)); }

StoreResult<std::int64_t> Database::data_version() {
  auto version = query_one("PRAGMA data_version", {}, [](Row& row) { return row.integer(); });
  if (!version) return unexpected(std::move(version).error());
  if (!*version) return unexpected(StoreError::db("no data version"));
  return **version;
}

StoreResult<Transaction> Transaction::begin(Database& db) {
  if (sqlite3_get_autocommit(db.db_) == 0) return Transaction(nullptr);  // an outer transaction is open
  // IMMEDIATE takes the write lock now, so no statement in between can
  // fail for want of it.
  const int code = sqlite3_exec(db.db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return unexpected(error_of(db.db_, code));
  return Transaction(db.db_);
}

Transaction::~Transaction() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

StoreResult<void> Transaction::commit() {
  if (db_ == nullptr) return {};
  sqlite3* db = std::exchange(db_, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  StoreError error = StoreError::db(sqlite3_errmsg(db));
  // A commit that failed may leave the transaction open (a busy reader of
  // the file, say): end it, so nothing of it stays half in place.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return unexpected(std::move(error));
}

ReadTransaction ReadTransaction::begin(Database& db) {
  if (sqlite3_get_autocommit(db.db_) == 0) return ReadTransaction(nullptr);  // an outer transaction is open
  // A deferred BEGIN takes no lock: the first read takes the read lock.
  if (!db.execute("BEGIN")) return ReadTransaction(nullptr);
  return ReadTransaction(&db);
}

ReadTransaction::~ReadTransaction() {
  if (db_ == nullptr || sqlite3_get_autocommit(db_->db_) != 0) return;
  // Nothing was written: ending it only lets the read lock go.
  if (!db_->execute("COMMIT")) sqlite3_exec(db_->db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

StoreError Database::last_error() const { return StoreError::db(sqlite3_errmsg(db_)); }

StoreResult<void> Database::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return unexpected(last_error());
  return {};
}

StoreResult<void> Database::execute_script(const std::string& sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  StoreError error = message != nullptr ? StoreError::db(message) : error_of(db_, code);
  sqlite3_free(message);
  return unexpected(std::move(error));
}

StoreResult<Statement> Database::prepare(std::string_view sql, std::initializer_list<Param> params) {
  sqlite3_stmt* raw = cache_ ? cache_->take(sql) : nullptr;
  bool keep = raw != nullptr;
  if (raw == nullptr) {
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &raw, &tail);
    if (code != SQLITE_OK) return unexpected(error_of(db_, code));
    if (raw == nullptr) return unexpected(StoreError::db("no statement in the SQL text"));
    const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      sqlite3_finalize(raw);
      return unexpected(StoreError::db("more than one statement in the SQL text"));
    }
    // Kept by the text it holds, so only when that is the text asked for.
    const char* held = sqlite3_sql(raw);
    keep = held != nullptr && std::string_view(held) == sql;
  }
  Statement statement(db_, raw);
  if (keep) statement.cache_ = cache_;
  if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size())) {
    return unexpected(StoreError::db(fmt::format("the statement takes {} parameters, {} given",
                                                 sqlite3_bind_parameter_count(raw), params.size())));
  }
  int index = 1;
  for (const Param& param : params) {
    int bound = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&param.value())) {
      bound = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* text = std::get_if<std::string_view>(&param.value())) {
      // An empty view may have no data pointer, which SQLite would bind as NULL.
      const char* bytes = text->empty() ? "" : text->data();
      bound = sqlite3_bind_text64(raw, index, bytes, text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      bound = sqlite3_bind_null(raw, index);
    }
    if (bound != SQLITE_OK) return unexpected(error_of(db_, bound));
    ++index;
  }
  return statement;
}

StoreResult<std::int64_t> Database::execute(std::string_view sql, std::initializer_list<Param> params) {
  auto statement = prepare(sql, params);
  if (!statement) return unexpected(std::move(statement).error());
  for (;;) {
    auto more = statement->step();
    if (!more) return unexpected(std::move(more).error());
    if (!*more) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

}  // namespace quellin::sqlite
