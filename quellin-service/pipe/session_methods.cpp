// session.start, session.stop and history.list.

#include <algorithm>

#include <fmt/format.h>

#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"

namespace quellin::pipe {
namespace {

constexpr std::uint32_t kDefaultHistoryLimit = 50;
constexpr std::uint32_t kMaxHistoryLimit = 500;

}  // namespace

DispatchResult run_method(MethodCall& call, const SessionStart& request) {
  if (request.minutes == 0) return unexpected(error_body(kInvalidArgument, "minutes must be > 0"));
  if (request.blocklist_ids.empty()) return unexpected(error_body(kInvalidArgument, "pick at least one blocklist"));
  // The session, its lists, its place in the sync's queue and its audit
  // event reach the disk together, with one sync instead of one each: the
  // blocking that waits for them comes sooner.
  auto together = call.store.transaction();
  if (!together) return unexpected(store_error_body(std::move(together).error()));
  auto session = call.store.insert_quick_session(request.minutes, request.blocklist_ids, request.strict);
  if (!session) return unexpected(store_error_body(std::move(session).error()));
  // The minutes as asked, before the store's cap, so that the log shows
  // what the client wanted.
  call.store.audit("session.start", fmt::format("{} min, strict={}", request.minutes, request.strict));
  if (auto committed = together->commit(); !committed) return unexpected(store_error_body(std::move(committed).error()));
  return json::Object{{"session", to_json(*session)}};
}

DispatchResult run_method(MethodCall& call, const SessionStop& request) {
  auto session = call.store.get_session(request.session_id);
  if (!session) return unexpected(store_error_body(std::move(session).error()));
  // Only strict and ends_at count: a strict session that ended some other
  // way but whose time is not up is refused as well.
  if (session->strict && call.now < session->ends_at) {
    call.store.audit("session.stop_denied", request.session_id);
    return unexpected(error_body(kStrictLocked, "strict session cannot be stopped early"));
  }
  auto together = call.store.transaction();
  if (!together) return unexpected(store_error_body(std::move(together).error()));
  if (auto ended = call.store.end_session(request.session_id, EndReason::Stopped); !ended) {
    return unexpected(store_error_body(std::move(ended).error()));
  }
  call.store.audit("session.stop", request.session_id);
  if (auto committed = together->commit(); !committed) return unexpected(store_error_body(std::move(committed).error()));
  return empty_reply();
}

DispatchResult run_method(MethodCall& call, const HistoryList& request) {
  const std::uint32_t limit = std::min(request.limit.value_or(kDefaultHistoryLimit), kMaxHistoryLimit);
  auto sessions = call.store.session_history(limit);
  if (!sessions) return unexpected(store_error_body(std::move(sessions).error()));
  return json::Object{{"sessions", to_json_array(*sessions)}};
}

}  // namespace quellin::pipe
