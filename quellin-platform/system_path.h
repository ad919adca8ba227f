// Where the system's files are. Setting ORVANE_QUELLIN_ROOT moves every
// absolute system path (/etc, /run, /var/lib, ...) under that folder, so that
// tests and trial runs never touch the machine's own files.
#pragma once

#include <filesystem>
#include <string_view>

namespace quellin {

// `absolute` (for example "/etc/hosts") under ORVANE_QUELLIN_ROOT when that
// variable is set and not empty, else unchanged.
std::filesystem::path system_path(std::string_view absolute);

// As system_path, with the root given; an empty root leaves the path as is.
std::filesystem::path system_path_under(const std::filesystem::path& root,
                                        std::string_view absolute);

// The system hosts file: /etc/hosts.
std::filesystem::path hosts_file_path();

}  // namespace quellin
