// Block lists and their items.
#include "quellin-core/pattern.h"
#include "quellin-core/ulid.h"
#include "quellin-service/store/store.h"

#include <set>
#include <utility>

#include "quellin-service/store/json_columns.h"

namespace quellin {
namespace {

// Reads id, pattern, kind, note.
BlocklistItem item_from_row(sqlite::Row& row) {
  BlocklistItem item;
  item.id = row.text();
  item.pattern = row.text();
  // An unknown text reads as a domain, the broadest block.
  item.kind = parse_item_kind(row.text()).value_or(ItemKind::Domain);
  item.note = row.optional_text();
  return item;
}

std::string item_key(std::string_view blocklist_id, std::string_view pattern) {
  std::string key;
  key.reserve(blocklist_id.size() + 1 + pattern.size());
  key.append(blocklist_id).append(1, '\n').append(pattern);
  return key;
}

}  // namespace

StoreResult<Store::ItemIds> Store::take_item_ids() {
  auto rows = rows_version();
  if (!rows) return unexpected(std::move(rows).error());
  std::optional<ItemIds> kept = std::exchange(item_ids_, std::nullopt);
  if (kept && kept->rows == *rows) return std::move(*kept);
  ItemIds fresh{*rows, {}};
  auto items = db_.query("SELECT id, blocklist_id, pattern FROM blocklist_items ORDER BY rowid", {},
                         [](sqlite::Row& row) {
                           std::string id = row.text();
                           std::string list = row.text();
                           return std::pair(std::move(id), item_key(list, row.text()));
                         });
  if (!items) return unexpected(std::move(items).error());
  fresh.ids.reserve(items->size());
  for (auto& [id, key] : *items) fresh.ids.try_emplace(std::move(key), std::move(id));
  return fresh;
}

StoreResult<std::vector<Blocklist>> Store::list_blocklists() {
  auto lists = db_.query(
      "SELECT id, name, color, icon, sort_order FROM blocklists WHERE deleted_at IS NULL "
      "ORDER BY sort_order, name",
      {}, [](sqlite::Row& row) {
        Blocklist list;
        list.id = row.text();
        list.name = row.text();
        list.color = row.optional_text();
        list.icon = row.optional_text();
        list.sort_order = row.integer();
        return list;
      });
  if (!lists) return lists;
  for (Blocklist& list : *lists) {
    auto items = db_.query(
        "SELECT id, pattern, kind, note FROM blocklist_items WHERE blocklist_id = ?1 AND deleted_at IS NULL "
        "ORDER BY pattern",
        {list.id}, item_from_row);
    if (!items) return unexpected(std::move(items).error());
    list.items = std::move(items).value();
  }
  return lists;
}

StoreResult<std::vector<Blocklist>> Store::policy_lists(const std::set<std::string>& ids) {
  // Nothing runs, so nothing is read: the lists may be large, and every
  // change wakes a tick.
  if (ids.empty()) return std::vector<Blocklist>();
  auto named = string_list_json(std::vector<std::string>(ids.begin(), ids.end()));
  if (!named) return unexpected(StoreError::db(named.error()));
  auto lists = db_.query(
      "SELECT id FROM blocklists WHERE deleted_at IS NULL AND id IN (SELECT value FROM json_each(?1))", {*named},
      [](sqlite::Row& row) {
        Blocklist list;
        list.id = row.text();
        return list;
      });
  if (!lists) return lists;
  // A list at a time: a session names few, and each item then needs no
  // list id read back.
  for (Blocklist& list : *lists) {
    auto items = db_.query("SELECT pattern, kind FROM blocklist_items WHERE blocklist_id = ?1 AND deleted_at IS NULL",
                           {list.id}, [](sqlite::Row& row) {
                             BlocklistItem item;
                             item.pattern = row.text();
                             // An unknown text reads as a domain, the broadest block.
                             item.kind = parse_item_kind(row.text()).value_or(ItemKind::Domain);
                             return item;
                           });
    if (!items) return unexpected(std::move(items).error());
    list.items = std::move(*items);
  }
  return lists;
}

StoreResult<Blocklist> Store::create_blocklist(std::string_view name, const std::optional<std::string>& color,
                                               const std::optional<std::string>& icon) {
  Blocklist list;
  list.id = new_ulid();
  list.name = std::string(name);
  list.color = color;
  list.icon = icon;
  // The largest order is found in the insert itself. A list pulled with the
  // largest 64-bit order must not push the sum past it: SQLite would store
  // a real number there, and no list could be read any more.
  auto order = db_.query_one(
      "INSERT INTO blocklists (id, name, color, icon, sort_order, created_at) "
      "SELECT ?1, ?2, ?3, ?4, MIN(COALESCE(MAX(sort_order), 0), 9223372036854775806) + 1, ?5 FROM blocklists "
      "RETURNING sort_order",
      {list.id, name, color, icon, now_text()}, [](sqlite::Row& row) { return row.integer(); });
  if (!order) return unexpected(std::move(order).error());
  if (!*order) return unexpected(StoreError::db("the new list was not stored"));
  list.sort_order = **order;
  enqueue_outbox(kBlocklistsCollection, list.id);
  return list;
}

StoreResult<void> Store::rename_blocklist(std::string_view id, std::string_view name) {
  auto changed = db_.execute("UPDATE blocklists SET name = ?2 WHERE id = ?1 AND deleted_at IS NULL", {id, name});
  if (!changed) return unexpected(std::move(changed).error());
  if (*changed == 0) return unexpected(StoreError::not_found());
  enqueue_outbox(kBlocklistsCollection, id);
  return {};
}

StoreResult<void> Store::delete_blocklist(std::string_view id) {
  const std::string now = now_text();
  auto changed = db_.execute("UPDATE blocklists SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL", {id, now});
  if (!changed) return unexpected(std::move(changed).error());
  if (*changed == 0) return unexpected(StoreError::not_found());
  // Queued at once: if the items below fail, the list's deletion must still
  // reach the other devices, and nothing else could queue a deleted list.
  enqueue_outbox(kBlocklistsCollection, id);
  auto items = db_.query(
      "UPDATE blocklist_items SET deleted_at = ?2 WHERE blocklist_id = ?1 AND deleted_at IS NULL RETURNING id",
      {id, now}, [](sqlite::Row& row) { return row.text(); });
  if (!items) return unexpected(std::move(items).error());
  for (const std::string& item_id : *items) enqueue_outbox(kBlocklistItemsCollection, item_id);
  return {};
}

StoreResult<BlocklistItem> Store::add_item(std::string_view blocklist_id, std::string_view typed,
                                           const std::optional<std::string>& note) {
  auto parsed = parse_pattern(typed);
  if (!parsed) return unexpected(StoreError::invalid_pattern(parsed.error()));

  // The item and its outbox entry are written together. Begun first, so no
  // other connection can write between the looks below and the write.
  auto changes = sqlite::Transaction::begin(db_);
  if (!changes) return unexpected(std::move(changes).error());
  auto live = db_.query_one("SELECT 1 FROM blocklists WHERE id = ?1 AND deleted_at IS NULL", {blocklist_id},
                            [](sqlite::Row&) { return true; });
  if (!live) return unexpected(std::move(live).error());
  if (!*live) return unexpected(StoreError::not_found());

  // The rows have no index by list and pattern, and a scan for the pattern
  // would cost more the more items there are: the ids are kept in memory.
  auto taken = take_item_ids();
  if (!taken) return unexpected(std::move(taken).error());
  ItemIds ids = std::move(*taken);
  std::string key = item_key(blocklist_id, parsed->pattern);
  auto found = ids.ids.find(key);

  const std::string_view kind = to_text(parsed->kind);
  std::optional<BlocklistItem> stored;
  if (found != ids.ids.end()) {
    // Revive: the list's row for this pattern, live or removed, whatever
    // its kind. It takes the new kind and note so that what the user is
    // told is what blocks: ".x.com" re-added as a single host must stop
    // blocking "www." and the sibling domains.
    auto revived = db_.query_one(
        "UPDATE blocklist_items SET deleted_at = NULL, kind = ?3, note = ?4 "
        "WHERE id = ?5 AND blocklist_id = ?1 AND pattern = ?2 RETURNING id, pattern, kind, note",
        {blocklist_id, parsed->pattern, kind, note, found->second}, item_from_row);
    if (!revived) return unexpected(std::move(revived).error());
    if (!*revived) return unexpected(StoreError::db("the item changed while it was being added"));
    stored = std::move(**revived);
  } else {
    stored = BlocklistItem{new_ulid(), parsed->pattern, parsed->kind, note};
    auto inserted = db_.execute(
        "INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, note, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {stored->id, blocklist_id, stored->pattern, kind, note, now_text()});
    if (!inserted) return unexpected(std::move(inserted).error());
  }
  enqueue_outbox(kBlocklistItemsCollection, stored->id);
  if (auto done = changes->commit(); !done) return unexpected(std::move(done).error());

  // Only this add changed the rows since the ids were complete.
  ids.ids.try_emplace(std::move(key), stored->id);
  ids.rows.changes = db_.watched_changes();
  item_ids_ = std::move(ids);
  return std::move(*stored);
}

StoreResult<void> Store::remove_item(std::string_view blocklist_id, std::string_view item_id) {
  auto changes = sqlite::Transaction::begin(db_);
  if (!changes) return unexpected(std::move(changes).error());
  auto changed = db_.execute(
      "UPDATE blocklist_items SET deleted_at = ?3 WHERE id = ?2 AND blocklist_id = ?1 AND deleted_at IS NULL",
      {blocklist_id, item_id, now_text()});
  if (!changed) return unexpected(std::move(changed).error());
  if (*changed == 0) return unexpected(StoreError::not_found());
  enqueue_outbox(kBlocklistItemsCollection, item_id);
  return changes->commit();
}

}  // namespace quellin
