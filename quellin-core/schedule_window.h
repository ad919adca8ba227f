// The concrete UTC windows of a weekly schedule around an instant.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "quellin-core/records.h"
#include "quellin-core/time_text.h"
#include "quellin-core/time_zone.h"

namespace quellin {

// One occurrence of a schedule's window; start is always before end. The
// same occurrence has the same start whenever it is computed, which is how
// the store knows that a schedule session for it is already open.
struct Window {
  Instant start;
  Instant end;

  bool operator==(const Window&) const = default;
};

// The first instant at which the zone's clocks show this date and time of
// day. A time skipped when the clocks were set forward is looked up once
// more one hour later (at most once: in a longer gap it stays unresolved).
std::optional<Instant> resolve_local(const TimeZone& zone, std::chrono::local_days date,
                                     std::chrono::minutes time_of_day);

// The windows that start on the day before at's local date and on that
// date, in that order (0, 1 or 2). A start or end time that does not read
// as "%H:%M" gives none; an unknown zone counts as UTC; `enabled` is not
// looked at. A window counts under the weekday on which it starts; an end
// not after the start ends on the next day, equal times after a whole day.
std::vector<Window> windows_for_date(const Schedule& schedule, Instant at);

// The window open at now (start <= now < end) of an enabled schedule,
// preferring one that began the day before.
std::optional<Window> current_window(const Schedule& schedule, Instant now);

// The earliest start strictly after now of an enabled schedule, looking
// far enough ahead to find every weekly window.
std::optional<Instant> next_window_start(const Schedule& schedule, Instant now);

}  // namespace quellin
