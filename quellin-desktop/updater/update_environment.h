// What the update task and the installation need of the program: the
// shared update state, the data folder, the updater's settings and options,
// and the task's waits. Everything has the program's value by default;
// tests replace what they drive.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "quellin-desktop/updater/updater.h"
#include "quellin-desktop/updates/updates.h"

namespace quellin::desktop {

struct UpdateTaskTimings {
  // From the task's start to its first cycle.
  std::chrono::milliseconds first_wait{15'000};
  // From the end of one cycle to the start of the next: 3 hours.
  std::chrono::milliseconds cycle_wait{10'800'000};
};

struct UpdateEnvironment {
  explicit UpdateEnvironment(Updates& updates);

  Updates& updates;
  // The desktop data folder, with `update_channel` and `update_id`.
  std::function<std::filesystem::path()> data_dir;
  UpdaterConfig config;
  UpdaterPlatform platform;
  // The check's time limit, the download's low-speed limit, where the
  // installer goes, and the exit once it runs: the shell sets `exit` to its
  // clean-up followed by the end of the program.
  UpdaterOptions options;
  UpdateTaskTimings timings;
  // A new update id when the stored one is missing or invalid.
  std::function<std::string()> new_id;
  // Waits for the first of `limit` passing or a check-now wake-up (true).
  std::function<bool(std::chrono::milliseconds limit)> wait;
};

}  // namespace quellin::desktop
