// The service's end time ("ends_at", an RFC 3339 text in UTC) as the
// milliseconds since 1970-01-01T00:00:00 UTC that the extension expects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quellin-core/json/value.h"

namespace quellin::native_host {

// Reads "<year>-<month>-<day>T<hours>:<minutes>:<seconds>", cut at the first
// "Z" or "+" after the "T" (the time is taken as UTC). The date and the
// hours and minutes are signed 64-bit decimal integers and the seconds a
// decimal floating-point number (also "inf" and "nan"); further "-" or ":"
// pieces are ignored. No field is checked against a range: month 13 is the
// next year's January, day 0 the month's eve. Absurd fields wrap around
// instead of failing, and the result saturates: infinite seconds give the
// largest value, not-a-number seconds give 0. Nothing when a field is
// missing or does not read (a negative offset such as "-05:00" leaves
// seconds that do not read).
std::optional<std::int64_t> parse_ends_at(std::string_view text);

// As above for a JSON value: nothing for a missing value or one that is not a text.
std::optional<std::int64_t> parse_ends_at(const json::Value* value);

}  // namespace quellin::native_host
