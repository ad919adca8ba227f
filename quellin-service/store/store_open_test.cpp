/*
 * Checks where the data folder is looked for, what opening a store creates there and with which
 * modes, and how an existing database is taken over, then auditing and the shared lock. The plain
 * tests open stores in temporary folders of their own; the StoreTest ones begin with a store
 * already open and look at its file through a second connection. Scopes matter throughout: SQLite
 * normally removes the -wal and -shm files when the last connection closes, and a ScopedEnv puts
 * its variable back at the closing brace.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/store/data_dir.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/store.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::StoreTest;
using testing::TempFolder;

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the object; a null value
  // unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv and unsetenv may invalidate what
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) ::unsetenv(name);
    else ::setenv(name, value, 1);
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Paths are relative to the root, so the temporary folder's own name does not matter, and the set
// removes the dependence on directory order.
std::set<std::string> everything_under(const std::filesystem::path& root) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    found.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return found;
}

TEST(DataDirTest, FollowsProgramDataAndTheRoot) {
  struct Case {
    const char* program_data;
    const char* root;
    const char* expected;
  };
  // The fourth case shows that an absolute ProgramData goes below the root: /tmp/r and /srv/data
  // give /tmp/r/srv/data. A plain path join would drop /tmp/r, because an absolute right side
  // replaces the left.
  const Case cases[] = {
      {nullptr, nullptr, "/var/lib/orvanequellin"},
      {nullptr, "/tmp/r", "/tmp/r/var/lib/orvanequellin"},
      {"/srv/data", nullptr, "/srv/data/OrvaneQuellin"},
      {"/srv/data", "/tmp/r", "/tmp/r/srv/data/OrvaneQuellin"},
      {"/srv/da ta!", nullptr, "/srv/da ta!/OrvaneQuellin"},
  };
  for (const Case& c : cases) {
    ScopedEnv program_data("ProgramData", c.program_data);
    ScopedEnv root("ORVANE_QUELLIN_ROOT", c.root);
    EXPECT_EQ(data_dir(), std::filesystem::path(c.expected))
        << (c.program_data ? c.program_data : "-") << " " << (c.root ? c.root : "-");
  }
}

TEST(StoreOpenTest, OpensUnderTheRootAndTouchesNothingElse) {
  TempFolder root;
  ScopedEnv program_data("ProgramData", nullptr);
  ScopedEnv root_env("ORVANE_QUELLIN_ROOT", root.path().c_str());

  auto store = Store::open();
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(store->db_path(), root / "var/lib/orvanequellin/quellin.db");
  store->audit("service.start", "");

  // Listed while the store is still open, or the -wal and -shm files would be gone.
  EXPECT_EQ(everything_under(root.path()),
            (std::set<std::string>{"var", "var/lib", "var/lib/orvanequellin", "var/lib/orvanequellin/quellin.db",
                                   "var/lib/orvanequellin/quellin.db-wal", "var/lib/orvanequellin/quellin.db-shm"}));
}

// lstat reports on a link itself, not its target. The mask drops the file type bits, and a path
// that cannot be read gives 0, which matches none of the expected modes.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The data folder holds the account text, the audit log and the list names:
// root's alone, on a new install and on one an older version left open.
TEST(StoreOpenTest, TheDataFolderAndAllInItAreClosedToOthersOnEveryOpen) {
  TempFolder root;
  const std::filesystem::path fresh = root / "fresh";
  {
    auto store = Store::open_in(fresh);
    ASSERT_TRUE(store) << store.error().text();
    EXPECT_EQ(mode_of(fresh), 0700u);
    for (const char* name : {"quellin.db", "quellin.db-wal", "quellin.db-shm"}) {
      EXPECT_EQ(mode_of(fresh / name), 0600u) << name;
    }
  }

  // A folder as an earlier install might have left it, with a log, a key, a symbolic link, a
  // second hard link to an outside file and a file of another owner.
  const std::filesystem::path old = root / "old";
  std::filesystem::create_directories(old / "logs");
  std::ofstream(old / "logs" / "quellin.log.2025-03-03") << "line\n";
  std::ofstream(old / "account.key") << "key";
  std::ofstream(root / "elsewhere") << "not ours";
  std::filesystem::create_symlink(root / "elsewhere", old / "link");
  std::ofstream(root / "shared") << "another name of it is in the folder";
  std::filesystem::create_hard_link(root / "shared", old / "shared");
  std::ofstream(old / "theirs") << "another account's";
  // Only root can give a file away; for other users the file stays their own and the matching
  // check at the end is left out.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((old / "theirs").c_str(), 65534, 65534), 0);
  }
  // Modes are set outright, because those given at creation depend on the umask.
  for (const auto& [path, mode] : std::vector<std::pair<std::filesystem::path, unsigned>>{
           {old, 0755}, {old / "logs", 0775}, {old / "logs" / "quellin.log.2025-03-03", 0644},
           {old / "account.key", 0666}, {root / "elsewhere", 0644}, {root / "shared", 0644}, {old / "theirs", 0644}}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  {
    auto store = Store::open_in(old);
    ASSERT_TRUE(store) << store.error().text();
  }
  // The first open made the database file, so it is loosened here to show that the next open mends
  // it too.
  ASSERT_EQ(::chmod((old / "quellin.db").c_str(), 0644), 0);
  // This store stays open to the end of the test, so the -wal and -shm files exist when their
  // modes are read.
  auto store = Store::open_in(old);
  ASSERT_TRUE(store) << store.error().text();
  EXPECT_EQ(mode_of(old), 0700u);
  EXPECT_EQ(mode_of(old / "logs"), 0700u);
  for (const char* name : {"quellin.db", "quellin.db-wal", "quellin.db-shm", "account.key", "logs/quellin.log.2025-03-03"}) {
    EXPECT_EQ(mode_of(old / name), 0600u) << name;
  }
  // A link is neither followed nor changed.
  EXPECT_EQ(mode_of(root / "elsewhere"), 0644u);
  // Linux reports 0777 for every symbolic link, so this also shows that the link is still there as
  // a link.
  EXPECT_EQ(mode_of(old / "link"), 0777u);
  // Nor is a file with a name elsewhere (its mode is that file's too), nor
  // one that is not ours.
  EXPECT_EQ(mode_of(root / "shared"), 0644u);
  if (::geteuid() == 0) {
    EXPECT_EQ(mode_of(old / "theirs"), 0644u);
  }
}

TEST_F(StoreTest, MakesTheNineTablesInWriteAheadModeAndReopensUnchanged) {
  auto tables = texts("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name");
  EXPECT_EQ(tables, (std::vector<std::string>{"applied_state", "audit_log", "block_events", "blocklist_items",
                                              "blocklists", "outbox", "schedules", "sessions", "sync_state"}));
  // WAL mode is recorded in the database file, so the second connection sees it as well.
  EXPECT_EQ(texts("PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  // Adding a column rewrites the table's stored SQL, so comparing these texts would reveal a
  // changed table. The automatic indexes of the primary keys have no SQL and appear as "<null>".
  const auto schema = texts("SELECT sql FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(store_.create_blocklist("Social", std::nullopt, std::nullopt));
  // The second open runs the schema and the (now failing) migration again.
  Store again = open_store();
  EXPECT_EQ(texts("SELECT sql FROM sqlite_master ORDER BY name"), schema);
  auto lists = again.list_blocklists();
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->size(), 1u);
  EXPECT_EQ((*lists)[0].name, "Social");
}

// The old connection closes with its scope before the store opens the file. CREATE TABLE IF NOT
// EXISTS leaves the existing table as it is, so the column can come only from the migration, and
// the row S1 reads it as null.
TEST(StoreOpenTest, MigratesASessionsTableMadeBeforeSchedules) {
  TempFolder folder;
  {
    auto old = sqlite::Database::open(folder / "quellin.db");
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_script(
        "CREATE TABLE sessions (id TEXT PRIMARY KEY, source TEXT NOT NULL, started_at TEXT NOT NULL, "
        "ends_at TEXT NOT NULL, ended_at TEXT, end_reason TEXT, strict INTEGER NOT NULL DEFAULT 0, "
        "blocklist_ids TEXT NOT NULL);"
        "INSERT INTO sessions (id, source, started_at, ends_at, strict, blocklist_ids) VALUES "
        "('S1', 'quick', '2025-03-03T08:00:00+00:00', '2025-03-03T08:25:00+00:00', 1, '[\"L1\"]');"));
  }
  auto store = Store::open_in(folder.path());
  ASSERT_TRUE(store) << store.error().text();
  auto session = store->get_session("S1");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->schedule_id, std::nullopt);
  EXPECT_EQ(session->blocklist_ids, std::vector<std::string>{"L1"});
  EXPECT_TRUE(session->strict);

  Schedule schedule{"SCH", "Work", true, {1}, "09:00", "17:00", "UTC", false, {"L1"}};
  // The window matches the schedule's 09:00 to 17:00 and starts after S1 has run out at 08:25.
  Window window{testing::at("2025-03-03T09:00:00Z"), testing::at("2025-03-03T17:00:00Z")};
  auto opened = store->open_schedule_session(schedule, window);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(*opened);
}

// A regular file stands where a parent folder is needed, so creating the folder fails before any
// database is involved.
TEST(StoreOpenTest, ReportsAFolderThatCannotBeMadeAsIoAndAnUnopenableFileAsDb) {
  TempFolder folder;
  std::ofstream(folder / "file") << "x";
  auto io = Store::open_in(folder / "file" / "data");
  ASSERT_FALSE(io);
  EXPECT_EQ(io.error().kind(), StoreError::Kind::Io);
  EXPECT_EQ(io.error().text(), "io error: Not a directory (os error 20)");

  // Here the folder can be made, but a directory has the database file's name. Only the start of
  // the text is compared, as the rest is the cause.
  std::filesystem::create_directories(folder / "data" / "quellin.db");
  auto db = Store::open_in(folder / "data");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), StoreError::Kind::Db);
  EXPECT_EQ(db.error().text().rfind("database error: ", 0), 0u) << db.error().text();
}

// Were the name read as a URI, "?mode=ro" would ask for a read-only database; the write must
// succeed and the file must lie under the full, literal name.
TEST(StoreOpenTest, AFolderNamedLikeAUriIsStillAFolder) {
  TempFolder folder;
  const std::filesystem::path odd = folder / "file:x?mode=ro";
  auto store = Store::open_in(odd);
  ASSERT_TRUE(store) << store.error().text();
  ASSERT_TRUE(store->set_state("k", "v"));
  EXPECT_TRUE(std::filesystem::exists(odd / "quellin.db"));
}

TEST_F(StoreTest, AuditStoresAnEmptyDetailAsTextAndIgnoresItsOwnFailure) {
  store_.audit("service.stop", "");
  // quote() shows an empty text as '' and a null as NULL, which tells the two apart. The time is
  // the fixture's clock, 08:00:00Z, in the stored form.
  EXPECT_EQ(texts("SELECT ts || '|' || event || '|' || quote(detail) FROM audit_log"),
            std::vector<std::string>{"2025-03-03T08:00:00+00:00|service.stop|''"});

  // The tables are dropped through the second connection while store_ stays open on the same file.
  plant("DROP TABLE audit_log");
  plant("DROP TABLE outbox");
  store_.audit("service.stop", "");  // no crash, nothing to report
  // A change still succeeds when its outbox entry cannot be written.
  EXPECT_TRUE(store_.create_blocklist("Work", std::nullopt, std::nullopt));
}

TEST_F(StoreTest, SharedStoreHandsOutTheStoreOnlyUnderItsLock) {
  // The shared store has a connection of its own beside the fixture's store_. The inner scope
  // gives up the first handle before lock() is called again.
  SharedStore shared(open_store());
  {
    auto store = shared.lock();
    ASSERT_TRUE(store->set_state("k", "1"));
  }
  // The temporary handle lasts until the end of this statement, so the read happens under the lock
  // and the checks after it do not hold it.
  auto value = shared.lock()->get_state("k");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::optional<std::string>("1"));
}

}  // namespace
}  // namespace quellin
