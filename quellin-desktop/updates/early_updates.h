// The early-updates choice: the file `update_channel` in the desktop data
// folder. On means the file holds "beta" (white space around it allowed,
// case counts); anything else, or no readable file, means off.
#pragma once

#include <filesystem>
#include <string_view>

namespace quellin::desktop {

inline constexpr std::string_view kUpdateChannelFile = "update_channel";
inline constexpr std::string_view kEarlyChannel = "beta";

// Reads the file on every call; nothing is cached.
bool early_updates_enabled(const std::filesystem::path& data_dir);
bool early_updates_enabled();  // in desktop_data_dir()

}  // namespace quellin::desktop
