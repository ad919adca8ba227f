// This installation's device identifier and name, as sign-in and
// registration send them to the maker's API server.
#pragma once

#include <filesystem>
#include <string>

namespace quellin::desktop {

// The identifier kept in `device_id` in `data_dir`: its content with white
// space trimmed, when that is valid UTF-8 and not empty (the file is then
// left as it is); otherwise a new ULID, written as the file's whole
// content. Never fails: a file that cannot be written only means the next
// call makes another identifier.
std::string load_device_id(const std::filesystem::path& data_dir);

// The machine's host name; "Linux PC" when it has none.
std::string device_name();

}  // namespace quellin::desktop
