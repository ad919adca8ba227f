#include "quellin-desktop/updates/updates.h"

#include <utility>

#include "quellin-desktop/shell/tray_menu.h"

namespace quellin::desktop {

Updates::Updates(std::shared_ptr<MainThread> main_thread) : main_thread_(std::move(main_thread)) {}

void Updates::set_quit_item(std::shared_ptr<QuitItem> item) {
  std::lock_guard lock(quit_mutex_);
  quit_item_ = std::move(item);
}

void Updates::set_status(UpdateStatus status) {
  std::lock_guard lock(update_mutex_);
  status_ = std::move(status);
}

UpdateStatus Updates::status() const {
  std::lock_guard lock(update_mutex_);
  return status_;
}

void Updates::set_progress_while_downloading(std::optional<int> progress) {
  std::lock_guard lock(update_mutex_);
  if (status_.state == UpdateState::Downloading) status_.progress = progress;
}

void Updates::set_pending(std::optional<PendingUpdate> pending) {
  std::optional<PendingUpdate> previous;
  {
    std::lock_guard lock(update_mutex_);
    previous = std::exchange(pending_, std::move(pending));
  }
  // The old installer's bytes are released here, outside the lock.
  previous.reset();
  show_pending_on_quit_item();
}

void Updates::show_pending_on_quit_item() {
  std::shared_ptr<QuitItem> item;
  {
    std::lock_guard lock(quit_mutex_);
    item = quit_item_;
  }
  if (!item) return;
  // The text is worked out when the change runs, not when it was asked
  // for: of two set_pending calls racing, the change that runs last shows
  // what is pending now, whichever call queued it.
  auto change = [this, item] { item->set_text(has_pending() ? kQuitAndUpdateText : kQuitText); };
  if (!main_thread_ || main_thread_->run_inline_here()) {
    change();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  main_thread_->post([change, done] {
    change();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  // Bounded: a loop that is stuck or ends before it gets to the change must
  // not hold the update task; the pending update is stored all the same.
  std::unique_lock lock(done->mutex);
  done->changed.wait_for(lock, kQuitItemWait, [&] { return done->done; });
}

bool Updates::has_pending() const {
  std::lock_guard lock(update_mutex_);
  return pending_.has_value();
}

std::optional<std::string> Updates::pending_version() const {
  std::lock_guard lock(update_mutex_);
  if (!pending_) return std::nullopt;
  return pending_->version();
}

std::optional<PendingUpdate> Updates::pending() const {
  std::lock_guard lock(update_mutex_);
  return pending_;
}

void Updates::report_failure(std::string_view message) {
  const std::optional<std::string> version = pending_version();
  if (version) {
    set_status({UpdateState::Ready, version, std::nullopt, std::string(kRestartToUpdateText)});
  } else {
    set_status({UpdateState::Failed, std::nullopt, std::nullopt, std::string(message)});
  }
}

void Updates::check_now() {
  {
    std::lock_guard lock(wake_mutex_);
    wake_stored_ = true;
  }
  wake_changed_.notify_one();
}

bool Updates::wait_for_check_now(std::chrono::milliseconds limit) {
  std::unique_lock lock(wake_mutex_);
  const bool woken = wake_changed_.wait_for(lock, limit, [this] { return wake_stored_; });
  wake_stored_ = false;
  return woken;
}

}  // namespace quellin::desktop
