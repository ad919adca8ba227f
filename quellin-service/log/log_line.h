// The text form of a log event, one line per event:
//   2025-03-03T09:00:00.000000Z  WARN quellin_service::engine: message name=value
// The time in UTC with six fraction digits, the level in five characters,
// the target, ": ", the message, then " name=value" for each field.
#pragma once

#include <string>
#include <string_view>

#include "quellin-service/log/log_event.h"

namespace quellin::log {

// The line without its line end. With colour, terminal colour codes set off
// the time, level, target and field names; the text is otherwise the same.
std::string format_line(const Event& event, bool colour);

// The time stamp: RFC 3339 in UTC, six fraction digits, the letter Z.
std::string format_log_time(Instant time);

// A field value with its control characters written as escapes (\n, \r, \t,
// \u{1b}, ...), so that no value can break a line or forge another event,
// nor send commands to a terminal.
std::string escape_value(std::string_view value);

}  // namespace quellin::log
