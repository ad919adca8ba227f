#include "quellin-service/sync/strict_hold.h"

namespace quellin {
namespace {

const std::string* text_member(const json::Value& row, std::string_view key) {
  const json::Value* value = row.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// The member as the store would take it: a text, else the default.
std::string_view text_or(const json::Value& row, std::string_view key, std::string_view fallback) {
  const std::string* text = text_member(row, key);
  return text != nullptr ? std::string_view(*text) : fallback;
}

}  // namespace

StoreResult<StrictHold> StrictHold::read(Store& store, Instant now) {
  StrictHold hold;
  auto active = store.active_sessions(now);
  if (!active) return unexpected(std::move(active).error());
  for (const Session& session : *active) {
    if (!session.strict) continue;
    hold.sessions_.insert(session.id);
    hold.lists_.insert(session.blocklist_ids.begin(), session.blocklist_ids.end());
    if (!session.schedule_id || hold.schedules_.contains(*session.schedule_id)) continue;
    auto schedule = store.schedule_row(*session.schedule_id);
    if (!schedule) return unexpected(std::move(schedule).error());
    if (*schedule) hold.schedules_.emplace(*session.schedule_id, std::move(**schedule));
  }
  if (hold.lists_.empty()) return hold;
  auto lists = store.list_blocklists();
  if (!lists) return unexpected(std::move(lists).error());
  for (Blocklist& list : *lists) {
    if (!hold.lists_.contains(list.id)) continue;
    for (BlocklistItem& item : list.items) {
      hold.items_.emplace(std::move(item.id), HeldItem{list.id, std::move(item.pattern), item.kind});
    }
  }
  return hold;
}

std::optional<std::string_view> StrictHold::loosened_by(std::string_view collection, const json::Value& row) const {
  const std::string* id = row.is_object() ? text_member(row, "ulid") : nullptr;
  if (id == nullptr) return std::nullopt;
  // Of a stored session a pulled row changes only its end.
  if (collection == kSessionsCollection && sessions_.contains(*id) && text_member(row, "ended_at") != nullptr) {
    return "it would end a running strict session";
  }
  if (collection == kBlocklistsCollection && lists_.contains(*id) && text_member(row, "deleted_at") != nullptr) {
    return "it would delete a list that a running strict session locks";
  }
  if (collection == kSchedulesCollection) {
    auto held = schedules_.find(*id);
    if (held == schedules_.end()) return std::nullopt;
    auto pulled = pulled_schedule_row(row);
    // Switching it on only makes the blocking stronger, as through the
    // socket; a row that changes nothing else changes nothing.
    if (pulled && pulled->enabled) pulled->enabled = held->second.enabled;
    if (!pulled || *pulled != held->second) {
      return "it would change, delete or switch off the schedule of a running strict session";
    }
    return std::nullopt;
  }
  if (collection == kBlocklistItemsCollection) {
    auto held = items_.find(*id);
    if (held == items_.end()) return std::nullopt;
    const HeldItem& item = held->second;
    // An unknown kind reads as a domain, the broadest block, which narrows
    // nothing; any other change of kind blocks less than before.
    const ItemKind kind = parse_item_kind(text_or(row, "kind", "domain")).value_or(ItemKind::Domain);
    if (text_member(row, "deleted_at") != nullptr || text_or(row, "blocklist_ulid", "") != item.list_id ||
        text_or(row, "pattern", "") != item.pattern || (kind != item.kind && kind != ItemKind::Domain)) {
      return "it would remove or narrow an item of a list that a running strict session locks";
    }
  }
  return std::nullopt;
}

}  // namespace quellin
