// Installing the pending update: the page's update_install command (which
// asks the installer to start the program again) and the tray's quit (which
// does not). On success the installer runs and the program ends with exit
// code 0 inside these calls.
#pragma once

#include <string>

#include "quellin-core/result.h"
#include "quellin-desktop/updater/update_environment.h"

namespace quellin::desktop {

// Starts the pending update's installer (with "--relaunch" when `relaunch`)
// and ends the program. Errors: "No update is ready yet." when none is
// pending (the status stays); the installer-did-not-start text when it did
// not start, after which the status is "ready" with that text and the update
// stays pending, to be installed again. Runs on the caller's thread and
// blocks it while the installer is written and started.
Result<void, std::string> update_install(UpdateEnvironment& env, bool relaunch);

// The tray's quit: installs a pending update without asking for a restart,
// and ignores a failure. Returns when nothing was pending or the installer
// did not start; the caller then ends the program with exit code 0.
void install_pending_on_quit(UpdateEnvironment& env);

}  // namespace quellin::desktop
