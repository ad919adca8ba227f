// enforcement.get, block.report and block.top: what the browser bridge asks
// for and reports, and the ranking the window shows.

#include <algorithm>

#include "quellin-service/pipe/active_state.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"

namespace quellin::pipe {
namespace {

constexpr std::uint32_t kDefaultTopLimit = 10;
constexpr std::uint32_t kMaxTopLimit = 100;

}  // namespace

DispatchResult run_method(MethodCall& call, const EnforcementGet&) {
  // The bridge asked, so the extension is there, whatever the store says.
  call.context.extension_seen.stamp(call.context.steady_clock());
  auto active = read_active_state(call.store, call.now);
  if (!active) return unexpected(std::move(active).error());
  // Everything in the reply follows from the active policy.
  return call.context.enforcement_reply.get(*active, [](const ActivePolicy& policy) {
    EnforcementState state;
    state.blocking = !policy.sessions.empty();
    state.ends_at = latest_ends_at(policy.sessions);
    state.patterns = policy.policy.url_patterns;
    return to_json(state);
  });
}

DispatchResult run_method(MethodCall& call, const BlockReport& request) {
  if (auto added = call.store.add_block_counts(request.counts); !added) {
    return unexpected(store_error_body(std::move(added).error()));
  }
  return json::Object{{"ok", true}};
}

DispatchResult run_method(MethodCall& call, const BlockTop& request) {
  const std::uint32_t limit = std::min(request.limit.value_or(kDefaultTopLimit), kMaxTopLimit);
  auto top = call.store.top_domains(limit);
  if (!top) return unexpected(store_error_body(std::move(top).error()));
  return json::Object{{"top", to_json_array(*top)}};
}

}  // namespace quellin::pipe
