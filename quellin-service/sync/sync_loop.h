// The sync loop: one sync run a minute and whenever sync_now is signalled,
// its outcome kept in the applied state (last_sync_at, last_sync_error) for
// account.status and logged, and reevaluate signalled when pulled rows may
// have changed what must be blocked.
//
// The run body starts it on a thread of its own and stops it when the
// service stops:
//
//   auto loop = std::make_shared<SyncLoop>(store, reevaluate, sync_now);
//   tasks.start("sync", [loop] { loop->run(); }, [loop] { loop->stop(); });
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-service/runtime/notify.h"
#include "quellin-service/runtime/wait_first.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/sync/sync_run.h"

namespace quellin {

// From the end of one run to the start of the next, unless woken sooner.
inline constexpr std::chrono::milliseconds kSyncPause{60000};

inline constexpr std::string_view kLastSyncAtKey = "last_sync_at";
inline constexpr std::string_view kLastSyncErrorKey = "last_sync_error";

using SyncOnce = std::function<SyncResult<SyncCounts>(SharedStore& store, std::string_view base,
                                                      const SyncRunOptions& options)>;

struct SyncLoopOptions {
  // The API server's base address; none: api_base_url(), read once when
  // run() starts.
  std::optional<std::string> base;
  std::chrono::milliseconds pause = kSyncPause;
  std::chrono::milliseconds request_time_limit = kRequestTimeLimit;
  Clock clock = system_now;
  WaitTools wait = system_wait_tools();
  // One run; tests replace it.
  SyncOnce sync_once = quellin::sync_once;
};

class SyncLoop {
 public:
  SyncLoop(std::shared_ptr<SharedStore> store, std::shared_ptr<Notify> reevaluate, std::shared_ptr<Notify> sync_now,
           SyncLoopOptions options = {});
  SyncLoop(const SyncLoop&) = delete;
  SyncLoop& operator=(const SyncLoop&) = delete;

  // Waits, runs, records; until stop(). Makes no run at start: the first
  // comes after the pause or at the first sync_now. A sync_now signalled
  // during a run causes exactly one more run right after it.
  void run();

  // Makes run() return soon: a wait ends at once and a request in flight is
  // abandoned; the outcome of a run it cuts short is not recorded. Safe from
  // any thread, more than once, and before or after run().
  void stop();

 private:
  void record(const SyncResult<SyncCounts>& result);

  std::shared_ptr<SharedStore> store_;
  std::shared_ptr<Notify> reevaluate_;
  std::shared_ptr<Notify> sync_now_;
  SyncLoopOptions options_;
  Notify stop_signal_;
  std::atomic<bool> stopping_ = false;
  std::shared_ptr<HttpAbort> abort_ = std::make_shared<HttpAbort>();
};

}  // namespace quellin
