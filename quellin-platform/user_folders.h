// Where a desktop user's own files go, by the XDG base-directory rules.
// Only the user's own folders: never a shared temporary folder, where
// another account could have put a folder or a link of its own first.
#pragma once

#include <filesystem>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// $XDG_CONFIG_HOME when it is an absolute path, else ".config" in the
// user's home ($HOME when absolute, else the account's home directory).
std::filesystem::path user_config_folder();

// Creates `folder` and its missing parents, each new one with mode 0700.
// Folders that exist already keep their mode.
Result<void, IoError> create_private_folders(const std::filesystem::path& folder);

}  // namespace quellin
