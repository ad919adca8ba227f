#include "quellin-desktop/updater/update_install.h"

namespace quellin::desktop {

Result<void, std::string> update_install(UpdateEnvironment& env, bool relaunch) {
  // A copy: the update stays pending until the program has ended.
  std::optional<PendingUpdate> pending = env.updates.pending();
  if (!pending) return unexpected(std::string(kNoUpdateReadyText));
  const std::string version = pending->version();
  env.updates.set_status({UpdateState::Installing, version, std::nullopt, std::string(kInstallingText)});
  auto installed = install_release(pending->release, pending->installer, relaunch, env.options);
  if (installed) return {};
  // The installer's own failure is not shown; the user can try again.
  env.updates.set_status({UpdateState::Ready, version, std::nullopt, std::string(kInstallerDidNotStartText)});
  return unexpected(std::string(kInstallerDidNotStartText));
}

void install_pending_on_quit(UpdateEnvironment& env) {
  if (!env.updates.has_pending()) return;
  (void)update_install(env, false);
}

}  // namespace quellin::desktop
