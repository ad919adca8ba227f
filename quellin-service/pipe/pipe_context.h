// What every request handler shares for the whole life of the service: the
// store, the wake-ups of the run loop and the sync loop, when the browser
// extension last asked for the enforcement state, and whether the service
// enforces for real. Built once by the run body before the socket server
// starts, shared by std::shared_ptr and never replaced.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "quellin-core/time_text.h"
#include "quellin-service/pipe/kept_reply.h"
#include "quellin-service/store/shared_store.h"

namespace quellin {
class Notify;
}

namespace quellin::pipe {

using SteadyInstant = std::chrono::steady_clock::time_point;

// The browser extension counts as connected for this long after its last
// enforcement.get (its bridge asks every 2 seconds).
inline constexpr std::chrono::seconds kExtensionConnectedFor{15};

// When enforcement.get was last answered, on the monotonic clock, so that a
// change of the wall clock cannot make the extension look connected or gone.
// Its lock is held only to read or replace the instant; a handler that also
// holds the store lock takes the store lock first.
class ExtensionSeen {
 public:
  void stamp(SteadyInstant at);
  // True when stamped less than kExtensionConnectedFor before `now`; false
  // when never stamped since the service started.
  bool connected_at(SteadyInstant now) const;

 private:
  mutable std::mutex mutex_;
  std::optional<SteadyInstant> seen_;
};

// Not copyable (it holds a lock): make it with std::make_shared and fill in
// the fields before the server starts.
//
//   auto context = std::make_shared<pipe::PipeContext>();
//   context->store = store;
//   context->reevaluate = reevaluate;
//   context->sync_now = sync_now;
//   context->elevated = elevated;
struct PipeContext {
  std::shared_ptr<SharedStore> store;
  // Asks the run loop for an engine tick.
  std::shared_ptr<Notify> reevaluate;
  // Asks the sync loop for a sync run.
  std::shared_ptr<Notify> sync_now;
  ExtensionSeen extension_seen;
  // enforcement.get's data, written once for each compiled policy, what
  // status.get reads besides the policy, and blocklist.list's data,
  // written once for each standing of the rows.
  KeptReply enforcement_reply;
  KeptStatusReads status_reads;
  KeptRowsReply blocklists_reply;
  // False only while no account is stored: a sync run woken then could
  // only find nobody signed in, so sync.now wakes none. The run body sets
  // it from the store before the server starts; account.set_session and
  // account.sign_out keep it, under the store lock. An account the sync
  // run signs out leaves it true, which costs no more than a wasted run.
  std::atomic<bool> account_stored{true};
  // How many times a kept reply above was made.
  std::uint64_t replies_made() const { return enforcement_reply.made() + blocklists_reply.made(); }
  // Whether the service enforces for real (false: the dry-run enforcer).
  bool elevated = false;

  // The clocks the handlers read; tests replace them. `wall_clock` gives the
  // one `now` of each request, `steady_clock` the instants of extension_seen.
  std::function<Instant()> wall_clock = system_now;
  std::function<SteadyInstant()> steady_clock = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace quellin::pipe
