// blocklist.list, blocklist.create, blocklist.rename and blocklist.delete.

#include "quellin-core/pattern_unicode.h"
#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"
#include "quellin-service/pipe/strict_locks.h"

namespace quellin::pipe {
namespace {

// A list's name without the white space around it; a name that is nothing
// but white space is refused, on create and on rename alike, so that no
// list ends up without a name to show.
Result<std::string_view, ErrorBody> list_name(std::string_view typed) {
  const std::string_view name = trim_unicode_white_space(typed);
  if (name.empty()) return unexpected(error_body(kInvalidArgument, "name is required"));
  return name;
}

}  // namespace

DispatchResult run_method(MethodCall& call, const BlocklistList&) {
  // The window asks for every list every 2 seconds, and they seldom change
  // between two asks.
  auto rows = call.store.rows_version();
  if (!rows) return unexpected(store_error_body(std::move(rows).error()));
  if (auto kept = call.context.blocklists_reply.find(*rows)) return std::move(*kept);
  auto lists = call.store.list_blocklists();
  if (!lists) return unexpected(store_error_body(std::move(lists).error()));
  return call.context.blocklists_reply.keep(*rows, json::Object{{"blocklists", to_json_array(*lists)}});
}

DispatchResult run_method(MethodCall& call, const BlocklistCreate& request) {
  auto name = list_name(request.name);
  if (!name) return unexpected(std::move(name).error());
  auto list = call.store.create_blocklist(*name, request.color, request.icon);
  if (!list) return unexpected(store_error_body(std::move(list).error()));
  return json::Object{{"blocklist", to_json(*list)}};
}

DispatchResult run_method(MethodCall& call, const BlocklistRename& request) {
  auto name = list_name(request.name);
  if (!name) return unexpected(std::move(name).error());
  if (auto renamed = call.store.rename_blocklist(request.id, *name); !renamed) {
    return unexpected(store_error_body(std::move(renamed).error()));
  }
  return empty_reply();
}

DispatchResult run_method(MethodCall& call, const BlocklistDelete& request) {
  auto active = call.store.active_sessions(call.now);
  if (!active) return unexpected(store_error_body(std::move(active).error()));
  if (list_locked_by_strict_session(*active, request.id)) {
    return unexpected(error_body(kListInUse, "list is used by an active strict session"));
  }
  if (auto deleted = call.store.delete_blocklist(request.id); !deleted) {
    return unexpected(store_error_body(std::move(deleted).error()));
  }
  return empty_reply();
}

}  // namespace quellin::pipe
