// item.add and item.remove. Adding to a list that a strict session locks is
// allowed as long as it only makes the blocking stronger; removing is not.

#include <algorithm>

#include "quellin-core/pattern.h"
#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/strict_locks.h"

namespace quellin::pipe {
namespace {

ErrorBody locked_list() { return error_body(kStrictLocked, "list is locked by an active strict session"); }

// Adding a pattern the list already holds revives that item with the kind
// just typed, so a domain added again as a single host (".x.com" after
// "x.com") stops blocking its "www." form and its sibling domains: on a list
// a strict session locks, that is a removal and is refused as one. A
// pattern that does not parse is left for add_item to refuse.
Result<void, ErrorBody> check_not_narrowing(MethodCall& call, const ItemAdd& request) {
  auto parsed = parse_pattern(request.pattern);
  if (!parsed || parsed->kind != ItemKind::Host) return {};
  auto active = call.store.active_sessions(call.now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  if (!list_locked_by_strict_session(*active, request.blocklist_id)) return {};
  auto lists = call.store.list_blocklists();
  if (!lists) return unexpected(store_error_body(std::move(lists).error()));
  for (const Blocklist& list : *lists) {
    if (list.id != request.blocklist_id) continue;
    const bool narrows = std::any_of(list.items.begin(), list.items.end(), [&](const BlocklistItem& item) {
      return item.pattern == parsed->pattern && item.kind == ItemKind::Domain;
    });
    if (narrows) return unexpected(locked_list());
  }
  return {};
}

}  // namespace

DispatchResult run_method(MethodCall& call, const ItemAdd& request) {
  if (auto unlocked = check_not_narrowing(call, request); !unlocked) return unexpected(std::move(unlocked).error());
  auto item = call.store.add_item(request.blocklist_id, request.pattern, request.note);
  if (!item) return unexpected(store_error_body(std::move(item).error()));
  return json::Object{{"item", to_json(*item)}};
}

DispatchResult run_method(MethodCall& call, const ItemRemove& request) {
  auto active = call.store.active_sessions(call.now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  if (list_locked_by_strict_session(*active, request.blocklist_id)) return unexpected(locked_list());
  if (auto removed = call.store.remove_item(request.blocklist_id, request.item_id); !removed) {
    return unexpected(store_error_body(std::move(removed).error()));
  }
  return empty_reply();
}

}  // namespace quellin::pipe
