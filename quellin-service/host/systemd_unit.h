// The service's registration with systemd: the unit file that `install`
// writes and `uninstall` removes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quellin {

inline constexpr std::string_view kServiceName = "OrvaneQuellinService";
inline constexpr std::string_view kServiceDisplayName = "Orvane Quellin Service";
inline constexpr std::string_view kServiceUnit = "OrvaneQuellinService.service";

// /etc/systemd/system/OrvaneQuellinService.service, under ORVANE_QUELLIN_ROOT
// when that is set.
std::filesystem::path systemd_unit_path();

// `word` written so that systemd reads it back unchanged from a command line
// of the unit file: in double quotes, with backslash escapes for quotes,
// backslashes and control characters, and '%' and '$' doubled so that
// neither names a specifier or a variable.
std::string systemd_quote(std::string_view word);

// The unit: started at boot, Type=notify, `program run` as its command,
// restarted 5 seconds after every failure, however often it fails.
std::string systemd_unit_text(const std::filesystem::path& program);

}  // namespace quellin
