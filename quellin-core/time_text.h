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

// Reads an RFC 3339 date-time with any offset and folds it into UTC.
//   YYYY-MM-DD T hh:mm:ss [.fraction] offset
// The separator is 'T', 't' or one space; the offset is 'Z', 'z', +hh:mm or
// -hh:mm. Digits beyond the ninth of a fraction are read and dropped (the
// instant is rounded down to the nanosecond). Nothing for anything else:
// impossible dates and times (Feb 30, hour 24, second 60), years outside
// 1678..2261 (also when the offset moves the instant out of them), missing
// parts, extra text, white space around the text.
std::optional<Instant> parse_rfc3339(std::string_view text);

// The store's form, whose text order is time order:
// 2026-03-01T08:00:05.123456700+00:00. The fraction appears only when it is
// not zero, with 3, 6 or 9 digits: the fewest that hold it exactly.
std::string format_store_time(Instant t);

// The form of JSON replies and the account record: as the store's form but
// ending in Z, e.g. 2025-03-03T09:00:00.120Z.
std::string format_json_time(Instant t);

}  // namespace quellin
