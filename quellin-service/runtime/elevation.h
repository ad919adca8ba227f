// Whether the service may change the machine: the test is whether it may
// write the system hosts file, which is what enforcement needs above all.
#pragma once

#include <filesystem>

namespace quellin {

// Whether the system hosts file (/etc/hosts, under ORVANE_QUELLIN_ROOT when
// set) opens for appending.
bool is_elevated();

// Whether `file` exists and opens for appending; it is closed at once and
// never created. Any failure (missing rights, a missing file, a folder)
// answers false.
bool opens_for_appending(const std::filesystem::path& file);

}  // namespace quellin
