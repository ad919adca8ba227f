// What the window shows of the update machinery: where it stands, the
// version that concerns, the download's progress and a sentence for the
// user. The texts below are the ones the page shows as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellin::desktop {

enum class UpdateState { Idle, Checking, Downloading, Ready, Installing, UpToDate, Failed };

// "idle", "checking", "downloading", "ready", "installing", "up_to_date", "failed".
std::string_view update_state_word(UpdateState state);

struct UpdateStatus {
  UpdateState state = UpdateState::Idle;
  std::optional<std::string> version;
  std::optional<int> progress;  // 0 to 100, only while downloading
  std::optional<std::string> message;

  bool operator==(const UpdateStatus&) const = default;
};

inline constexpr std::string_view kRestartToUpdateText =
    "Restart Orvane Quellin to finish updating. Your blocks stay on.";
inline constexpr std::string_view kUpToDateText = "Orvane Quellin is up to date.";
inline constexpr std::string_view kCheckFailedText = "Couldn't check for updates. It will try again later.";
inline constexpr std::string_view kDownloadFailedText = "The update could not be downloaded. It will try again later.";
inline constexpr std::string_view kInstallingText = "Starting the update\u2026";
inline constexpr std::string_view kInstallerDidNotStartText =
    "Windows didn't start the update. It's still ready when you are.";
inline constexpr std::string_view kNoUpdateReadyText = "No update is ready yet.";

}  // namespace quellin::desktop
