#include "quellin-service/sync/sync_loop.h"

#include "quellin-service/log/logger.h"
#include "quellin-net/api_base.h"

namespace quellin {
namespace {

constexpr std::string_view kTarget = "quellin_service";

}  // namespace

SyncLoop::SyncLoop(std::shared_ptr<SharedStore> store, std::shared_ptr<Notify> reevaluate,
                   std::shared_ptr<Notify> sync_now, SyncLoopOptions options)
    : store_(std::move(store)),
      reevaluate_(std::move(reevaluate)),
      sync_now_(std::move(sync_now)),
      options_(std::move(options)) {}

void SyncLoop::run() {
  const std::string base = options_.base ? *options_.base : api_base_url();
  SyncRunOptions run_options;
  run_options.clock = options_.clock;
  run_options.api.time_limit = options_.request_time_limit;
  run_options.api.abort = abort_;
  while (!stopping_) {
    // A fresh pause each time, counted from the end of the last run.
    wait_first(options_.pause, {sync_now_.get(), &stop_signal_}, options_.wait);
    if (stopping_) return;
    auto result = options_.sync_once(*store_, base, run_options);
    // A run the stop cut short failed because of it: not worth recording.
    if (!result && stopping_) return;
    record(result);
  }
}

void SyncLoop::stop() {
  stopping_ = true;
  abort_->abort();
  stop_signal_.notify_one();
}

void SyncLoop::record(const SyncResult<SyncCounts>& result) {
  if (result) {
    {
      auto locked = store_->lock();
      (void)locked->set_state(kLastSyncAtKey, format_store_time(options_.clock()));
      (void)locked->delete_state(kLastSyncErrorKey);
    }
    if (result->pulled > 0) reevaluate_->notify_one();
    if (result->pushed > 0 || result->pulled > 0) {
      log::info(kTarget, "sync", {{"pushed", result->pushed}, {"pulled", result->pulled}});
    }
    return;
  }
  // Neither is a failure of the sync: without an account there is nothing
  // to sync, and a run whose account was replaced meanwhile leaves the next
  // run (which the client's request asked for) to the new one.
  const SyncError::Kind kind = result.error().kind();
  if (kind == SyncError::Kind::NotSignedIn || kind == SyncError::Kind::AccountChanged) return;
  const std::string text = result.error().text();
  log::warn(kTarget, "sync failed", {{"error", text}});
  auto locked = store_->lock();
  (void)locked->set_state(kLastSyncErrorKey, text);
}

}  // namespace quellin
