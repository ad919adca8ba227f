// The service store: all of the service's state in one SQLite database,
// quellin.db in the data folder, behind one connection.
//
// The Store has no lock of its own. The service shares one Store between its
// tasks through SharedStore (shared_store.h), whose lock every caller holds
// around its calls. No operation opens a transaction: an operation of
// several statements relies on that lock to keep them together, and when a
// later statement fails the earlier ones stay done.
//
// Times are written as the store's RFC 3339 texts (format_store_time), whose
// text order is time order; queries compare and order them as texts. Lists,
// items and schedules are deleted softly (deleted_at) so that the sync can
// push the deletion; sessions are never deleted. Every change the service
// makes to a list, item, schedule or session queues that row in the sync
// outbox once the change succeeded.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quellin-core/json/value.h"
#include "quellin-core/policy.h"
#include "quellin-core/records.h"
#include "quellin-core/schedule_window.h"
#include "quellin-core/time_text.h"
#include "quellin-service/store/sqlite.h"
#include "quellin-service/store/store_error.h"

namespace quellin {

// Where the store reads "now" for the times it stamps (created_at,
// deleted_at, ended_at, audit and outbox times, the block-count day).
using Clock = std::function<Instant()>;
Instant system_now();

// The synced collections, named after their tables.
inline constexpr std::string_view kBlocklistsCollection = "blocklists";
inline constexpr std::string_view kBlocklistItemsCollection = "blocklist_items";
inline constexpr std::string_view kSchedulesCollection = "schedules";
inline constexpr std::string_view kSessionsCollection = "sessions";

// The synced collections in the order a sync run pushes them and then
// pulls them: a list before its items, schedules before their sessions.
inline constexpr std::array<std::string_view, 4> SYNC_COLLECTIONS = {
    kBlocklistsCollection, kBlocklistItemsCollection, kSchedulesCollection, kSessionsCollection};

// A quick session lasts at most this long, whatever was asked for.
inline constexpr std::uint32_t kMaxSessionMinutes = 1440;

// One queued change: the row's id and the time it was (last) queued. The
// queue time goes back with delete_outbox, so that a row queued again while
// its earlier state was being pushed stays queued.
struct OutboxEntry {
  std::string row_id;
  std::string queued_at;

  bool operator==(const OutboxEntry&) const = default;
};

// A schedule's row as the table holds it, column by column (created_at
// aside): what a pulled row would write, to hold against the row stored.
struct ScheduleRow {
  std::string name;
  bool enabled = true;
  std::string days_of_week;  // JSON text
  std::string start_time;
  std::string end_time;
  std::string timezone;
  bool strict = false;
  std::string blocklist_ids;  // JSON text
  std::optional<std::string> deleted_at;

  bool operator==(const ScheduleRow&) const = default;
};

// The row that apply_pulled_row writes for this pulled schedule object.
StoreResult<ScheduleRow> pulled_schedule_row(const json::Value& row);

// A domain and its blocked attempts summed over all days.
struct TopDomain {
  std::string domain;
  std::int64_t count = 0;

  bool operator==(const TopDomain&) const = default;
};

// What is to be blocked at one moment: the sessions running then and the
// policy compiled from them and the live lists they name.
struct ActivePolicy {
  std::vector<Session> sessions;  // not ended, ends_at after the moment; the store's order
  Policy policy;
  std::string fingerprint;  // fingerprint_text(policy_fingerprint(policy))
};

// Where the lists, items and sessions stand: the rows of them this store
// changed (its update hook's count) and the file's data version, which moves
// when another connection commits. Equal versions mean the same rows.
struct RowsVersion {
  std::uint64_t changes = 0;
  std::int64_t data_version = 0;

  bool operator==(const RowsVersion&) const = default;
};

// What the store's state was when a policy's sources were read: a policy
// compiled from them may be kept only while it still is.
struct PolicyStamp {
  RowsVersion rows;
  Instant at;
  RowsVersion lists;  // as rows, for the lists and their items alone
};

// The kept policy when it still holds, or else what to compile one from.
struct PolicyRead {
  std::shared_ptr<const ActivePolicy> kept;  // null when there is none to give
  std::vector<Session> sessions;
  std::vector<Blocklist> lists;  // those the sessions name, as policy_lists gives them
  PolicyStamp stamp;
  // Instead of the lists: a policy kept for other sessions that ran the
  // same lists, which have not changed since. Its policy is theirs too.
  std::shared_ptr<const ActivePolicy> same_lists;
};

// The policy of the sessions and lists of a PolicyRead without a kept one.
// Needs no store, so it may run without the store lock.
std::shared_ptr<const ActivePolicy> compile_active_policy(PolicyRead& read);

class Store {
 public:
  // ---- Opening ----

  // Opens quellin.db in data_dir(), creating the folder and the file.
  static StoreResult<Store> open();
  // As open(), in `folder`, stamping times from `clock`.
  static StoreResult<Store> open_in(const std::filesystem::path& folder, Clock clock = system_now);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;

  // The database file's full path, for the diagnostics reply.
  const std::filesystem::path& db_path() const { return db_path_; }

  // ---- Write hooks; both stamp the current time and ignore their own failure ----

  // Appends an audit event; the detail is the empty text when there is none.
  void audit(std::string_view event, std::string_view detail);
  // Queues (collection, row id) for the next push; a row already queued
  // moves behind every row queued before it.
  void enqueue_outbox(std::string_view collection, std::string_view row_id);

  // ---- Several writes as one ----

  // The writes made through this store until the transaction commits land
  // together, with one sync to disk instead of one for each. Fails when
  // another connection keeps the file's write lock past the busy timeout.
  StoreResult<sqlite::Transaction> transaction() { return sqlite::Transaction::begin(db_); }

  // The reads made through this store until it goes see one state of the
  // file and take its read lock once (see sqlite::ReadTransaction).
  sqlite::ReadTransaction read_transaction() { return sqlite::ReadTransaction::begin(db_); }

  // ---- Blocklists and items ----

  // Every live list with its live items: lists by sort_order, then name;
  // items by pattern (texts by their bytes).
  StoreResult<std::vector<Blocklist>> list_blocklists();
  // The live lists among `ids`, each with the pattern and kind of its live
  // items (no item ids or notes, in no order): what a policy is compiled
  // from. Reads nothing for no ids.
  StoreResult<std::vector<Blocklist>> policy_lists(const std::set<std::string>& ids);
  // A new list placed after every list ever made (deleted ones included).
  StoreResult<Blocklist> create_blocklist(std::string_view name, const std::optional<std::string>& color,
                                          const std::optional<std::string>& icon);
  // NotFound unless a live list has this id.
  StoreResult<void> rename_blocklist(std::string_view id, std::string_view name);
  // Deletes the list and every live item of it; NotFound unless the list is live.
  StoreResult<void> delete_blocklist(std::string_view id);
  // Parses the typed pattern (InvalidPattern), requires a live list
  // (NotFound), and adds the item. When the list already holds the pattern,
  // live or removed, that row is revived instead, keeping its id and taking
  // the new kind and note. Returns the item as stored.
  StoreResult<BlocklistItem> add_item(std::string_view blocklist_id, std::string_view typed,
                                      const std::optional<std::string>& note);
  // NotFound unless this list has a live item with this id.
  StoreResult<void> remove_item(std::string_view blocklist_id, std::string_view item_id);

  // ---- What is blocked now ----

  // The active sessions at `now` and the policy of them and the live lists
  // they name (no other list is read). Compiling a large policy is costly, so the last one is kept and
  // given again while no row of the lists, the items or the sessions has
  // changed (through this store or any other connection to the file) and
  // no session it holds has come to its end; `now` going back before the
  // kept moment compiles anew. The value stays valid after the lock is let go.
  StoreResult<std::shared_ptr<const ActivePolicy>> active_policy(Instant now);
  // active_policy in two steps, for a caller that compiles without the
  // lock: the kept policy, or the sources of a new one; and, once compiled,
  // keeping it unless the store changed since its sources were read.
  StoreResult<PolicyRead> read_policy(Instant now);
  void keep_policy(const PolicyStamp& stamp, std::shared_ptr<const ActivePolicy> policy);
  // The rows this store has written since it opened, in any table. When
  // active_policy gave the same policy at two moments (so no other
  // connection wrote to the file between them) and this count stayed the
  // same, nothing in the file changed.
  std::uint64_t rows_written() const { return db_.total_changes(); }
  // Where the lists', items' and sessions' rows stand now: anything made
  // from them at an equal version may be given again.
  StoreResult<RowsVersion> rows_version();

  // ---- Sessions ----

  // A quick session from now for the minutes asked, at most 1440. The list
  // ids are stored as given, unchecked.
  StoreResult<Session> insert_quick_session(std::uint32_t minutes, const std::vector<std::string>& blocklist_ids,
                                            bool strict);
  // Ends a session that has not ended yet (NotFound otherwise) now, with `reason`.
  StoreResult<void> end_session(std::string_view id, EndReason reason);
  // The sessions running at `at` (not ended, ends_at after it), oldest insert first.
  StoreResult<std::vector<Session>> active_sessions(Instant at);
  // One session by id; every failure, a missing row included, is NotFound.
  StoreResult<Session> get_session(std::string_view id);
  // The newest sessions by started_at, running or ended, at most `limit`.
  StoreResult<std::vector<Session>> session_history(std::uint32_t limit);
  // Ends every session whose ends_at is not after `now` as completed at its
  // own ends_at; returns how many it ended.
  StoreResult<std::uint64_t> expire_sessions(Instant now);
  // Opens the session of a schedule window unless one was ever opened for
  // this schedule and window start (even one stopped since): true when it did.
  StoreResult<bool> open_schedule_session(const Schedule& schedule, const Window& window);
  // Stops every unended session of the schedule now; returns how many.
  StoreResult<std::uint64_t> stop_schedule_sessions(std::string_view schedule_id);

  // ---- Schedules ----

  // Inserts the schedule, or overwrites the row with its id (reviving a
  // deleted one, keeping created_at). An empty id gets a new one. Returns
  // the schedule as stored.
  StoreResult<Schedule> upsert_schedule(Schedule schedule);
  // NotFound unless a live schedule has this id. Its sessions are not touched.
  StoreResult<void> delete_schedule(std::string_view id);
  // Every live schedule by start_time, then name.
  StoreResult<std::vector<Schedule>> list_schedules();

  // ---- Applied state, audit tail, block counts ----

  // Nothing when the key has no row.
  StoreResult<std::optional<std::string>> get_state(std::string_view key);
  StoreResult<void> set_state(std::string_view key, std::string_view value);
  // Deleting a key that has no row is no error.
  StoreResult<void> delete_state(std::string_view key);
  // The newest audit lines first, "{ts} {event} {detail}", at most `limit`.
  StoreResult<std::vector<std::string>> audit_tail(std::uint32_t limit);
  // Adds each count to its domain's row for today's UTC date. Domains that
  // are empty, longer than 253 bytes or hold anything but ASCII letters,
  // digits, '-' and '.' are skipped. The counts are written together: a
  // failed write leaves none of them.
  StoreResult<void> add_block_counts(const std::unordered_map<std::string, std::uint32_t>& counts);
  // The domains with the largest totals over all days, largest first.
  StoreResult<std::vector<TopDomain>> top_domains(std::uint32_t limit);

  // ---- Sync outbox and pull watermarks ----

  // All queued entries over all collections.
  StoreResult<std::uint32_t> outbox_count();
  // At most `limit` entries of the collection, oldest queue time first.
  StoreResult<std::vector<OutboxEntry>> outbox_page(std::string_view collection, std::uint32_t limit);
  StoreResult<bool> outbox_contains(std::string_view collection, std::string_view row_id);
  // Removes the entry only while it still has the queue time that
  // outbox_page gave; an entry queued again since (or gone) is left alone.
  StoreResult<void> delete_outbox(std::string_view collection, std::string_view row_id,
                                  std::string_view queued_at);
  // The server time of the collection's last completed pull, as it was sent.
  StoreResult<std::optional<std::string>> last_pulled_at(std::string_view collection);
  StoreResult<void> set_last_pulled_at(std::string_view collection, std::string_view server_time);

  // ---- Sync row forms: one row of a synced collection as the JSON object
  // that travels to and from the API server ----

  // The row's current state, deleted rows included, keyed "ulid" for the
  // id; nothing for an unknown collection or a row that is gone.
  StoreResult<std::optional<json::Value>> push_row(std::string_view collection, std::string_view row_id);
  // Writes one pulled row, inserting it or replacing the row with its id.
  // Values of the wrong type take their defaults; anything that is not an
  // object with a non-empty string "ulid", or of an unknown collection, is
  // ignored. NotFound for an item whose list is not stored here. Writes no
  // outbox entry, so a pulled row is never pushed back.
  StoreResult<void> apply_pulled_row(std::string_view collection, const json::Value& row);
  // The schedule's row as stored, deleted or not; nothing when there is none.
  StoreResult<std::optional<ScheduleRow>> schedule_row(std::string_view id);

 private:
  Store(sqlite::Database db, std::filesystem::path db_path, Clock clock)
      : db_(std::move(db)), db_path_(std::move(db_path)), clock_(std::move(clock)) {}

  // What the kept policy was compiled from, and for how long it holds.
  struct PolicyMemo {
    PolicyStamp stamp;              // the rows and the moment it was compiled for
    std::optional<Instant> until;   // the first end of its sessions
    std::shared_ptr<const ActivePolicy> value;
  };
  // The last kept policy of running lists, for as long as the lists stay
  // as they were: sessions of the same lists end and start again without
  // the lists being read and compiled anew.
  struct ListsMemo {
    RowsVersion lists;
    std::set<std::string> ids;  // the lists its sessions ran
    std::shared_ptr<const ActivePolicy> value;
  };
  RowsVersion lists_version(const RowsVersion& rows) const;

  // Where each list's pattern is stored: the id of its first row (by
  // rowid), live or removed, keyed by list id, a line feed and the pattern.
  // Known to be complete while the rows are at the version it was last
  // brought up to date at.
  struct ItemIds {
    RowsVersion rows;
    std::unordered_map<std::string, std::string> ids;
  };
  // The item ids, read anew when anything but add_item changed the rows.
  // Taken out: none are kept until the caller, done, puts them back.
  StoreResult<ItemIds> take_item_ids();

  std::string now_text() const { return format_store_time(clock_()); }
  Session session_from_row(sqlite::Row& row) const;

  sqlite::Database db_;
  std::filesystem::path db_path_;
  Clock clock_;
  std::optional<PolicyMemo> policy_memo_;
  std::optional<ListsMemo> lists_memo_;
  std::optional<ItemIds> item_ids_;
};

}  // namespace quellin
