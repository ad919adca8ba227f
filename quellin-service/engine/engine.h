// The service's reconcile step. One tick ends the sessions whose time is up,
// opens the sessions that schedule windows ask for, compiles what must be
// blocked now, and has the enforcer apply or clear only when that differs
// from what was last put in place or from what is really in place.
//
// The engine keeps nothing between ticks: what was applied lives in the
// store's applied state, so a restarted service carries on where it stopped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-service/enforcer/enforcer.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/store.h"

namespace quellin {

inline constexpr std::string_view kEngineTarget = "quellin_service::engine";

// The applied-state keys the engine keeps.
inline constexpr std::string_view kAppliedFingerprintKey = "applied_fingerprint";
inline constexpr std::string_view kAppliedAtKey = "applied_at";
inline constexpr std::string_view kOwnedPolicyKeysKey = "owned_policy_keys";
inline constexpr std::string_view kLastApplyErrorKey = "last_apply_error";

// Run after every successful apply or clear, without the store lock.
using AppliedHook = std::function<void()>;

class Engine {
 public:
  // `clock` gives the tick's "now" and, read again after the enforcer
  // worked, the applied_at time. An empty hook does nothing.
  Engine(std::shared_ptr<SharedStore> store, std::unique_ptr<Enforcer> enforcer,
         AppliedHook on_applied, Clock clock = system_now);

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // One reconcile pass; never fails. Returns the number of host names of the
  // policy this pass compiled, whether or not anything was applied and
  // whether or not applying succeeded. When the running sessions or the
  // blocklists cannot be read, the pass leaves enforcement as it is (an
  // unreadable store is no reason to lift the blocking) and returns 0.
  //
  // The store lock is held only for the reads and session changes, the
  // tamper audit and the recording of the outcome; never while the enforcer
  // verifies, applies or clears, nor while the hook runs.
  std::size_t tick();

 private:
  // Verifies `active` and applies or clears it when it is not in place or
  // differs from the `applied` fingerprint, recording the outcome. Returns
  // whether it applied or cleared (successfully or not).
  bool enforce(const std::shared_ptr<const ActivePolicy>& active, const std::optional<std::string>& applied);

  std::shared_ptr<SharedStore> store_;
  std::unique_ptr<Enforcer> enforcer_;
  AppliedHook on_applied_;
  Clock clock_;
  // Whether the next tick gives free memory back (see tick).
  bool trim_next_ = false;
};

}  // namespace quellin
