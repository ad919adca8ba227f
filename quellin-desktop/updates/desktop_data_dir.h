// The desktop program's own folder for its few small files (`device_id`,
// `update_channel`, `update_id`): "OrvaneQuellin" in $APPDATA when that is
// set and valid UTF-8, else in the user's configuration folder
// (user_folders.h). Never a shared temporary folder, where another account
// could plant the folder or its files first.
#pragma once

#include <filesystem>

namespace quellin::desktop {

// Works the path out afresh and creates the folder (mode 0700, with any
// missing parents) on every call. A failure to create it is ignored: the
// reads and writes in it then fail on their own.
std::filesystem::path desktop_data_dir();

}  // namespace quellin::desktop
