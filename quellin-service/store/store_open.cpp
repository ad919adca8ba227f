// Opening the store: the data folder, the connection, the schema and its one
// migration.
#include <system_error>

#include "quellin-platform/file_system.h"
#include "quellin-platform/private_folder.h"
#include "quellin-service/store/data_dir.h"
#include "quellin-service/store/store.h"

namespace quellin {
namespace {

// The file format. Existing tables are never altered here; a table made by
// an older version is brought forward only by the migration below.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS blocklists (id TEXT PRIMARY KEY, name TEXT NOT NULL, color TEXT, "
    "icon TEXT, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, deleted_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS blocklist_items (id TEXT PRIMARY KEY, blocklist_id TEXT NOT NULL "
    "REFERENCES blocklists(id), pattern TEXT NOT NULL, kind TEXT NOT NULL, note TEXT, created_at TEXT "
    "NOT NULL, deleted_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, source TEXT NOT NULL, started_at TEXT "
    "NOT NULL, ends_at TEXT NOT NULL, ended_at TEXT, end_reason TEXT, strict INTEGER NOT NULL DEFAULT "
    "0, blocklist_ids TEXT NOT NULL, schedule_id TEXT);\n"
    "CREATE TABLE IF NOT EXISTS schedules (id TEXT PRIMARY KEY, name TEXT NOT NULL, enabled INTEGER "
    "NOT NULL DEFAULT 1, days_of_week TEXT NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL, "
    "timezone TEXT NOT NULL, strict INTEGER NOT NULL DEFAULT 0, blocklist_ids TEXT NOT NULL, "
    "created_at TEXT NOT NULL, deleted_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS applied_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS audit_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT NOT NULL, "
    "event TEXT NOT NULL, detail TEXT);\n"
    "CREATE TABLE IF NOT EXISTS outbox (collection TEXT NOT NULL, row_ulid TEXT NOT NULL, queued_at "
    "TEXT NOT NULL, PRIMARY KEY (collection, row_ulid));\n"
    "CREATE TABLE IF NOT EXISTS sync_state (collection TEXT PRIMARY KEY, last_pulled_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS block_events (domain TEXT NOT NULL, day TEXT NOT NULL, count INTEGER "
    "NOT NULL DEFAULT 0, PRIMARY KEY (domain, day));\n";

// Sessions tables made before schedules existed lack this column. On every
// current database the statement fails, which is the normal case.
constexpr const char* kMigration = "ALTER TABLE sessions ADD COLUMN schedule_id TEXT";

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

Instant system_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

StoreResult<Store> Store::open() { return open_in(data_dir()); }

StoreResult<Store> Store::open_in(const std::filesystem::path& folder, Clock clock) {
  LinuxFileSystem files;
  if (auto made = files.create_folders(folder); !made) return unexpected(StoreError::io(made.error().text));
  // The folder and all in it are root's alone, mended on every start for an
  // install made before: closed first, so that the files the database makes
  // below are never open to others, and again after, to set their modes.
  if (auto closed = make_folder_private(folder); !closed) return unexpected(StoreError::io(closed.error().text));

  // An absolute path, so that SQLite never reads a folder named "file:..."
  // as a URI with options of its own.
  std::error_code ignored;
  std::filesystem::path path = std::filesystem::absolute(folder / "quellin.db", ignored);
  if (path.empty()) path = folder / "quellin.db";

  auto db = sqlite::Database::open(path);
  if (!db) return unexpected(std::move(db).error());
  if (auto set = db->set_busy_timeout(kBusyTimeoutMs); !set) return unexpected(std::move(set).error());
  if (auto wal = db->execute("PRAGMA journal_mode=WAL"); !wal) return unexpected(std::move(wal).error());
  if (auto keys = db->execute("PRAGMA foreign_keys=ON"); !keys) return unexpected(std::move(keys).error());
  // Freed space is overwritten with zeros, so a replaced account value (an
  // old unsealed one above all) leaves no readable copy in the file.
  if (auto wipe = db->execute("PRAGMA secure_delete=ON"); !wipe) return unexpected(std::move(wipe).error());
  if (auto schema = db->execute_script(kSchema); !schema) return unexpected(std::move(schema).error());
  (void)db->execute(kMigration);
  if (auto closed = make_folder_private(folder); !closed) return unexpected(StoreError::io(closed.error().text));
  // What the kept active policy depends on (see active_policy); the lists
  // first, which alone the policy of the same lists depends on.
  db->watch_tables({std::string(kBlocklistsCollection), std::string(kBlocklistItemsCollection),
                    std::string(kSessionsCollection)});
  return Store(std::move(db).value(), std::move(path), std::move(clock));
}

}  // namespace quellin
