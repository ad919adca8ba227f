#include "quellin-desktop/updater/update_environment.h"

#include "quellin-core/ulid.h"
#include "quellin-desktop/updates/desktop_data_dir.h"

namespace quellin::desktop {

UpdateEnvironment::UpdateEnvironment(Updates& updates)
    : updates(updates),
      data_dir(desktop_data_dir),
      config(built_in_updater_config()),
      platform(running_platform()),
      options(default_updater_options()),
      new_id(new_ulid),
      wait([&updates](std::chrono::milliseconds limit) { return updates.wait_for_check_now(limit); }) {}

}  // namespace quellin::desktop
