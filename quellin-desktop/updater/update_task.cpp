#include "quellin-desktop/updater/update_task.h"

#include <utility>

#include "quellin-desktop/updater/update_id.h"
#include "quellin-desktop/updates/early_updates.h"

namespace quellin::desktop {

void update_task(UpdateEnvironment& env, std::stop_token stop) {
  env.wait(env.timings.first_wait);
  while (!stop.stop_requested()) {
    run_update_cycle(env);
    if (stop.stop_requested()) break;
    env.wait(env.timings.cycle_wait);
  }
}

void run_update_cycle(UpdateEnvironment& env) {
  Updates& updates = env.updates;
  // A pending update keeps showing as ready while the check runs.
  const std::optional<std::string> pending_version = updates.pending_version();
  if (!pending_version) updates.set_status({UpdateState::Checking, std::nullopt, std::nullopt, std::nullopt});

  const std::filesystem::path data_dir = env.data_dir();
  const std::string channel = early_updates_enabled(data_dir) ? "beta" : "stable";
  const std::string id = load_update_id(data_dir, env.new_id);

  auto updater = Updater::make(env.config, env.platform,
                               {{"X-Orvane-Update-Id", id}, {"X-Orvane-Update-Channel", channel}}, env.options);
  if (!updater) {
    updates.report_failure(kCheckFailedText);
    return;
  }
  auto checked = updater->check();
  if (!checked) {
    updates.report_failure(kCheckFailedText);
    return;
  }
  if (!*checked) {
    updates.set_pending(std::nullopt);
    updates.set_status({UpdateState::UpToDate, std::nullopt, std::nullopt, std::string(kUpToDateText)});
    return;
  }
  Release& release = **checked;
  if (pending_version && *pending_version == release.version()) return;

  updates.set_status({UpdateState::Downloading, release.version(), 0, std::nullopt});
  std::uint64_t received = 0;
  auto installer = updater->download(release, [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    received += chunk;
    updates.set_progress_while_downloading(download_percent(received, total));
  });
  if (!installer) {
    updates.report_failure(kDownloadFailedText);
    return;
  }
  const std::string version = release.version();
  updates.set_pending(PendingUpdate{std::move(release.document), std::move(*installer)});
  updates.set_status({UpdateState::Ready, version, std::nullopt, std::string(kRestartToUpdateText)});
}

}  // namespace quellin::desktop
