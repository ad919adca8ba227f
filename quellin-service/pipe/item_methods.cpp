// item.add and item.remove. Adding to a list that a strict session locks is
// allowed (it only makes the blocking stronger); removing is not.

#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/strict_locks.h"

namespace quellin::pipe {

DispatchResult run_method(MethodCall& call, const ItemAdd& request) {
  auto item = call.store.add_item(request.blocklist_id, request.pattern, request.note);
  if (!item) return unexpected(store_error_body(std::move(item).error()));
  return json::Object{{"item", to_json(*item)}};
}

DispatchResult run_method(MethodCall& call, const ItemRemove& request) {
  auto active = call.store.active_sessions(call.now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  if (list_locked_by_strict_session(*active, request.blocklist_id)) {
    return unexpected(error_body(kStrictLocked, "list is locked by an active strict session"));
  }
  if (auto removed = call.store.remove_item(request.blocklist_id, request.item_id); !removed) {
    return unexpected(store_error_body(std::move(removed).error()));
  }
  return empty_reply();
}

}  // namespace quellin::pipe
