/*
 * Runs each resolver cache flush on its own thread and keeps the records needed to join it later.
 * spawn() counts a thread in; the thread counts itself out, leaves its id and wakes the waiters,
 * all under mutex_. Threads nobody waits for are joined by the next spawn() or by the destructor.
 */
#include "quellin-service/enforcer/live_refresh.h"

#include <algorithm>
#include <system_error>

#include "quellin-platform/resolver_cache.h"
#include "quellin-platform/thread_name.h"
#include "quellin-service/enforcer/system_enforcer.h"
#include "quellin-service/log/logger.h"

namespace quellin {

LiveRefresh::LiveRefresh(std::shared_ptr<ProcessRunner> runner) : runner_(std::move(runner)) {}

LiveRefresh::~LiveRefresh() {
  std::unique_lock lock(mutex_);
  // At zero each thread has left its id, so the join below reaches them all; destroying a joinable
  // std::thread would end the process.
  finished_signal_.wait(lock, [&] { return running_ == 0; });
  join_finished(lock);
}

void LiveRefresh::spawn() {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  // Counted before the thread starts, and undone below if it cannot start.
  ++running_;
  try {
    threads_.emplace_back([this] {
      set_current_thread_name("live-refresh");
      refresh();
      std::lock_guard done(mutex_);
      --running_;
      finished_.push_back(std::this_thread::get_id());
      finished_signal_.notify_all();
    });
  } catch (const std::system_error& error) {
    --running_;
    lock.unlock();
    log::warn(kSystemEnforcerTarget, "live refresh thread failed to start",
              {{"error", error.what()}});
  }
}

bool LiveRefresh::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!finished_signal_.wait_for(lock, timeout, [&] { return running_ == 0; })) return false;
  join_finished(lock);
  return true;
}

// Joins the threads that have said they are done; they only return after
// that, so the join is immediate.
void LiveRefresh::join_finished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto id = it->get_id();
    if (std::find(finished_.begin(), finished_.end(), id) != finished_.end()) {
      // The id must go, since a later thread may get the same one and would be joined while still
      // running.
      finished_.erase(std::find(finished_.begin(), finished_.end(), id));
      done.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  // The handles have left threads_, so no other caller can join them while the lock is free.
  lock.unlock();
  for (auto& thread : done) thread.join();
  lock.lock();
}

void LiveRefresh::refresh() {
  ResolverCacheFlush flush = flush_resolver_cache(*runner_);
  if (!flush.primary_ok) {
    log::warn(kSystemEnforcerTarget, "resolvectl unavailable - falling back to nscd");
  }
  log::info(kSystemEnforcerTarget, "browser live refresh requested");
}

}  // namespace quellin
