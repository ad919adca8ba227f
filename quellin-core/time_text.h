// Instants and their RFC 3339 texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quellin {

// A UTC instant with nanosecond resolution. It holds the years 1678 to 2261;
// a text naming a year outside that range does not parse.
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

}  // namespace quellin
