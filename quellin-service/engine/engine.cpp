#include "quellin-service/engine/engine.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quellin-core/policy.h"
#include "quellin-core/schedule_window.h"
#include "quellin-core/time_text.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/runtime/free_memory.h"
#include "quellin-service/store/json_columns.h"

namespace quellin {
namespace {

// What the first stretch under the store lock found.
struct Wanted {
  PolicyRead policy;  // the kept policy, or what to compile it from
  std::optional<std::string> applied_fingerprint;
};

// Ends the sessions that are due and opens the windows that are open at
// `now`. Failures count as nothing to do: the next tick tries again.
void move_sessions(Store& store, Instant now) {
  auto expired = store.expire_sessions(now);
  if (expired && *expired > 0) store.audit("session.expired", fmt::format("{}", *expired));

  auto schedules = store.list_schedules();
  if (!schedules) return;
  for (const auto& schedule : *schedules) {
    auto window = current_window(schedule, now);
    if (!window) continue;
    auto opened = store.open_schedule_session(schedule, *window);
    if (opened && *opened) store.audit("schedule.window_open", schedule.name);
  }
}

// The kept policy of the sessions running at `now`, or what to compile it
// from, and the fingerprint applied last. A failed read of the
// sessions or the lists gives an error instead of an empty policy, which
// would lift all blocking.
StoreResult<Wanted> load(Store& store, Instant now) {
  auto policy = store.read_policy(now);
  if (!policy) return unexpected(std::move(policy).error());
  Wanted wanted;
  wanted.policy = std::move(*policy);
  auto stored = store.get_state(kAppliedFingerprintKey);
  if (stored) wanted.applied_fingerprint = std::move(*stored);
  return wanted;
}

// Records the outcome of an apply or clear (`failure` when it failed).
void record(Store& store, const std::optional<std::string>& failure, bool applying, const std::string& fingerprint,
            const Policy& policy, const Result<std::string, std::string>& owned, const std::string& applied_at) {
  // The outcome is recorded in one go: one sync to disk, and a reader never
  // sees the new fingerprint beside the old time.
  // While another process keeps the file's write lock past the busy
  // timeout, nothing can be recorded: give up after that one wait rather
  // than wait again for each write. The next tick, not finding the
  // fingerprint, applies again and records then.
  auto recorded = store.transaction();
  if (!recorded) return;
  if (failure) {
    (void)store.set_state(kLastApplyErrorKey, *failure);
    store.audit("enforce.error", *failure);
  } else {
    if (applying) {
      (void)store.set_state(kAppliedFingerprintKey, fingerprint);
      store.audit("enforce.apply", fmt::format("{} hosts / {} url patterns", policy.hosts.size(),
                                                policy.url_patterns.size()));
    } else {
      (void)store.delete_state(kAppliedFingerprintKey);
      store.audit("enforce.clear", "");
    }
    (void)store.delete_state(kLastApplyErrorKey);
    (void)store.set_state(kAppliedAtKey, applied_at);
  }
  if (owned) (void)store.set_state(kOwnedPolicyKeysKey, *owned);
  (void)recorded->commit();
}

}  // namespace

Engine::Engine(std::shared_ptr<SharedStore> store, std::unique_ptr<Enforcer> enforcer,
               AppliedHook on_applied, Clock clock)
    : store_(std::move(store)),
      enforcer_(std::move(enforcer)),
      on_applied_(std::move(on_applied)),
      clock_(std::move(clock)) {}

std::size_t Engine::tick() {
  const Instant now = clock_();
  StoreResult<Wanted> loaded = [&] {
    auto store = store_->lock();
    move_sessions(*store, now);
    return load(*store, now);
  }();
  if (!loaded) {
    log::warn(kEngineTarget, "store read failed - enforcement left as it is",
              {{"error", loaded.error().text()}});
    return 0;
  }
  PolicyRead& read = loaded->policy;
  std::shared_ptr<const ActivePolicy> active = read.kept;
  // Other sessions of the same lists, which have not changed since, left a
  // policy that is these sessions' too: it is put in place first, and the
  // policy that names these sessions is made and kept afterwards, so that
  // making it does not delay the blocking.
  const bool keep_afterwards = !active && read.same_lists;
  if (keep_afterwards) {
    active = read.same_lists;
  } else if (!active) {
    // Compiling a large policy takes a while: the clients' requests need
    // not wait for it.
    active = compile_active_policy(read);
    store_->lock()->keep_policy(read.stamp, active);
  }
  const bool worked = enforce(active, loaded->applied_fingerprint);
  if (keep_afterwards) {
    store_->lock()->keep_policy(read.stamp, compile_active_policy(read));
  }
  // Compiling, rendering and writing a large policy leave much memory free
  // that the ticks after it do not use: it goes back to the system.
  // The policy put in place before one kept afterwards goes at the next
  // tick, when the enforcer takes the kept one.
  if ((worked || !read.kept || trim_next_) && !active->policy.empty()) give_back_free_memory();
  trim_next_ = keep_afterwards;
  return active->policy.hosts.size();
}

bool Engine::enforce(const std::shared_ptr<const ActivePolicy>& active,
                     const std::optional<std::string>& applied) {
  const Policy& policy = active->policy;
  const std::string& fingerprint = active->fingerprint;
  const bool in_sync = applied ? *applied == fingerprint : policy.empty();

  // A failed verification counts as a differing live state.
  auto verified = enforcer_->verify_kept(std::shared_ptr<const Policy>(active, &policy));
  const bool intact = verified && *verified;
  if (in_sync && intact) return false;
  if (in_sync) {
    store_->lock()->audit("tamper.detected", "hosts section differs from applied state");
  }

  const bool applying = !policy.empty();
  auto done = applying ? enforcer_->apply(policy) : enforcer_->clear();
  if (done && on_applied_) on_applied_();

  // The enforcer owns a browser's blocklist as soon as its file exists, also
  // after a failed apply or clear; storing the keys every time lets a
  // restarted service still clear what was written.
  auto owned = string_list_json(enforcer_->owned_policy_keys());
  const std::string applied_at = format_store_time(clock_());
  std::optional<std::string> failure;
  if (!done) {
    failure = done.error().text();
    log::error(kEngineTarget, "enforcement failed", {{"error", *failure}});
  }

  record(*store_->lock(), failure, applying, fingerprint, policy, owned, applied_at);
  return true;
}

}  // namespace quellin
