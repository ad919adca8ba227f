// The update machinery's shared state: the status the window shows, the
// downloaded update waiting to be installed, the wake-up that asks the
// update task for a check at once, and the tray's quit item, whose text
// says whether an update waits. One value, made at start and kept for the
// program's life, used from the loop's thread (the update commands, the
// tray's quit) and from the update task's worker.
//
// Locks: one over the pending update and the status together, held only to
// copy or replace them; a second one over the quit item. The two are never
// held together, and no network or menu work happens under either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-desktop/app/main_thread.h"
#include "quellin-desktop/updater/release_document.h"
#include "quellin-desktop/updates/quit_item.h"
#include "quellin-desktop/updates/update_status.h"

namespace quellin::desktop {

// A downloaded update: the release the check found and its installer,
// whose signature was verified, held in memory until it is installed.
// Replaced only as a whole; installing works on a copy.
struct PendingUpdate {
  ReleaseDocument release;
  std::string installer;

  const std::string& version() const { return release.version; }
};

class Updates {
 public:
  // How long set_pending waits for the loop's thread to change the quit
  // item's text before it goes on without it.
  static constexpr std::chrono::milliseconds kQuitItemWait{2000};

  // `main_thread` runs the quit item's text changes; null: they run on the
  // calling thread.
  explicit Updates(std::shared_ptr<MainThread> main_thread = nullptr);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // Stores the tray's quit item, replacing any stored before. The tray
  // hands it over once, before the update task starts.
  void set_quit_item(std::shared_ptr<QuitItem> item);

  // Replaces the whole status.
  void set_status(UpdateStatus status);
  UpdateStatus status() const;
  // Stores the download's progress, but only while the state is exactly
  // "downloading": a status another operation set meanwhile stays.
  void set_progress_while_downloading(std::optional<int> progress);

  // Stores `pending` in place of the update held before (none: drops it),
  // then sets the quit item's text to "Quit and update" or "Quit (service
  // keeps running)" on the loop's thread and waits for that, at most
  // kQuitItemWait; on the loop's own thread, or once the loop has ended, it
  // changes the text at once. The status is the caller's to set.
  void set_pending(std::optional<PendingUpdate> pending);
  bool has_pending() const;
  std::optional<std::string> pending_version() const;
  // A copy of the pending update, installer included.
  std::optional<PendingUpdate> pending() const;

  // After a failed check or download: with an update pending the status
  // keeps showing it ("ready", its version, the restart text) and `message`
  // is dropped; with none, "failed" with `message`.
  void report_failure(std::string_view message);

  // Asks the update task for a check now: ends its wait at once, or, while
  // it is busy, the next wait. Calls made while it is busy count once.
  void check_now();
  // The update task's wait between cycles: true when check_now ended it
  // (the stored wake-up is used up), false when `limit` passed.
  bool wait_for_check_now(std::chrono::milliseconds limit);

  // The status and the early-updates flag read together under the update
  // lock, as the update_status command answers them.
  struct StatusView {
    UpdateStatus status;
    bool early_updates = false;
  };
  template <class ReadFlag>
  StatusView status_with(ReadFlag read_flag) const {
    std::lock_guard lock(update_mutex_);
    return StatusView{status_, read_flag()};
  }

 private:
  void show_pending_on_quit_item();

  const std::shared_ptr<MainThread> main_thread_;

  mutable std::mutex update_mutex_;
  std::optional<PendingUpdate> pending_;
  UpdateStatus status_;

  std::mutex quit_mutex_;
  std::shared_ptr<QuitItem> quit_item_;

  std::mutex wake_mutex_;
  std::condition_variable wake_changed_;
  bool wake_stored_ = false;
};

}  // namespace quellin::desktop
