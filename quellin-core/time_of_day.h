// Local times of day as schedules write them ("%H:%M").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quellin {

// Reads "%H:%M" strictly: an hour 0 to 23 of one or two digits ("9:30" and
// "09:30" both read), a colon, and a minute 00 to 59 of exactly two digits,
// with nothing before or after. "24:00", seconds, signs, spaces and any
// other text do not read. Returns the time as minutes since midnight.
std::optional<std::chrono::minutes> parse_time_of_day(std::string_view text);

}  // namespace quellin
