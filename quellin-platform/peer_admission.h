// Who may use the service's socket: root and the people who log in to this
// machine. System accounts (nobody, www-data, daemons) are refused, so that a
// compromised network service cannot drive the blocker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quellin {

// The accounts of people: UID_MIN..UID_MAX of login.defs.
struct UidRange {
  std::uint32_t min = 1000;
  std::uint32_t max = 60000;

  bool operator==(const UidRange&) const = default;
};

// /etc/login.defs, under ORVANE_QUELLIN_ROOT when that is set.
std::filesystem::path login_defs_path();

// UID_MIN and UID_MAX from the text of a login.defs file. A value that is
// missing or not a whole number keeps its default; a range whose minimum
// lies above its maximum is replaced by the defaults.
UidRange parse_human_uid_range(std::string_view login_defs);

// The same from the file; the defaults when it is missing or unreadable.
UidRange read_human_uid_range(const std::filesystem::path& login_defs = login_defs_path());

// Root, or an account within `humans`.
bool peer_admitted(std::uint32_t uid, const UidRange& humans);

}  // namespace quellin
