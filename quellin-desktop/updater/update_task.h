// The background update task: 15 seconds after it starts (or at once on a
// check-now wake-up), and then 3 hours after each cycle ended (or at a
// wake-up), it asks the update server for a newer release, downloads and
// verifies it while the user works, and holds it ready in memory. What the
// window shows of this is the update status (updates/update_status.h).
#pragma once

#include <stop_token>

#include "quellin-desktop/updater/update_environment.h"

namespace quellin::desktop {

// Runs cycles until `stop` is requested (never, in the program: the task
// ends with it). A stop is seen when the current wait or cycle ends; a
// check_now() after request_stop() ends the wait at once.
void update_task(UpdateEnvironment& env, std::stop_token stop = {});

// One cycle: check, then download when the release is new. The cycle's
// failures only change the status; it never throws.
void run_update_cycle(UpdateEnvironment& env);

}  // namespace quellin::desktop
