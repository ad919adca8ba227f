// Local times of day as schedules write them ("%H:%M").
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quellin {

// Reads "%H:%M" strictly: an hour 0 to 23 and a minute 0 to 59, each of one
// or two digits ("9:5", "09:05" and "9:05" all read), with a colon between
// and nothing before or after. "24:00", seconds, signs, spaces and any other
// text do not read. Returns the time as minutes since midnight. Both the
// check of schedule.upsert and the window calculation read times with this,
// so that a stored schedule always opens.
std::optional<std::chrono::minutes> parse_time_of_day(std::string_view text);

}  // namespace quellin
