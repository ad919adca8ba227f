// status.get and diagnostics.get: what the service is doing, for the
// window and for people looking into a problem. Both only read.

#include <algorithm>

#include "quellin-core/schedule_window.h"
#include "quellin-service/engine/engine.h"
#include "quellin-service/pipe/active_state.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/methods.h"
#include "quellin-service/pipe/reply_records.h"
#include "quellin-service/version.h"

namespace quellin::pipe {
namespace {

// The earliest next window start over the schedules; on equal starts the
// schedule listed first (by start time, then name) is named.
std::optional<NextScheduled> next_scheduled(const std::vector<Schedule>& schedules, Instant now) {
  std::optional<NextScheduled> next;
  for (const Schedule& schedule : schedules) {
    auto start = next_window_start(schedule, now);
    if (start && (!next || *start < next->at)) next = NextScheduled{*start, schedule.name};
  }
  return next;
}

// The schedules and the applied time, read again only when the store may
// hold others than when they were last read.
Result<std::shared_ptr<const StatusReads>, ErrorBody> status_reads(MethodCall& call,
                                                                    const std::shared_ptr<const ActivePolicy>& active) {
  const std::uint64_t written = call.store.rows_written();
  if (auto kept = call.context.status_reads.find(active, written)) return std::move(*kept);
  auto schedules = call.store.list_schedules();
  if (!schedules) return unexpected(store_error_body(std::move(schedules).error()));
  // An applied time that cannot be read or is no time shows as null; only
  // one that was read is kept, so that a passing failure does not stay.
  auto applied = call.store.get_state(kAppliedAtKey);
  std::optional<Instant> applied_at = applied && *applied ? parse_rfc3339(**applied) : std::nullopt;
  auto reads = std::make_shared<const StatusReads>(StatusReads{std::move(*schedules), applied_at});
  if (applied) call.context.status_reads.keep(active, written, reads);
  return reads;
}

}  // namespace

DispatchResult run_method(MethodCall& call, const StatusGet&) {
  auto active = read_active_state(call.store, call.now);
  if (!active) return unexpected(std::move(active).error());
  auto reads = status_reads(call, *active);
  if (!reads) return unexpected(std::move(reads).error());

  StatusData status;
  const ActivePolicy& now_active = **active;
  status.state = now_active.sessions.empty() ? ServiceState::Free : ServiceState::Quellining;
  status.ends_at = latest_ends_at(now_active.sessions);
  status.strict = std::any_of(now_active.sessions.begin(), now_active.sessions.end(),
                              [](const Session& session) { return session.strict; });
  status.applied_hosts = now_active.policy.hosts.size();
  status.next_scheduled = next_scheduled((*reads)->schedules, call.now);
  status.extension_connected = call.context.extension_seen.connected_at(call.context.steady_clock());
  status.applied_at = (*reads)->applied_at;
  status.sessions = now_active.sessions;
  return to_json(status);
}

DispatchResult run_method(MethodCall& call, const DiagnosticsGet&) {
  DiagnosticsData diagnostics;
  diagnostics.version = kServiceVersion;
  diagnostics.elevated = call.context.elevated;
  diagnostics.db_path = call.store.db_path().string();
  diagnostics.applied_fingerprint = state_or_nothing(call.store, kAppliedFingerprintKey);
  diagnostics.last_apply_error = state_or_nothing(call.store, kLastApplyErrorKey);
  diagnostics.audit_tail = call.store.audit_tail(20).value_or(std::vector<std::string>{});
  return to_json(diagnostics);
}

}  // namespace quellin::pipe
