#include "quellin-core/schedule_window.h"

#include <algorithm>

#include "quellin-core/time_of_day.h"

namespace quellin {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::local_days;
using std::chrono::minutes;
using std::chrono::sys_seconds;

// A schedule's fields read once, for the several days a caller looks at.
struct WeeklyPlan {
  minutes start;
  minutes end;
  TimeZone zone;
  const std::vector<std::uint8_t>* days_of_week;
};

std::optional<WeeklyPlan> read_plan(const Schedule& schedule) {
  auto start = parse_time_of_day(schedule.start_time);
  auto end = parse_time_of_day(schedule.end_time);
  if (!start || !end) return std::nullopt;
  return WeeklyPlan{*start, *end, time_zone_or_utc(schedule.timezone), &schedule.days_of_week};
}

std::vector<Window> windows_around(const WeeklyPlan& plan, Instant at) {
  // Whole seconds first: rounding the nanosecond clock to whole days could
  // leave its range at its lower end.
  auto local_now = plan.zone.to_local(std::chrono::floor<std::chrono::seconds>(at));
  auto today = std::chrono::floor<days>(local_now);
  bool overnight = plan.start >= plan.end;

  std::vector<Window> windows;
  for (local_days day : {today - days{1}, today}) {
    unsigned weekday = std::chrono::weekday{day}.iso_encoding();
    if (std::find(plan.days_of_week->begin(), plan.days_of_week->end(), weekday) ==
        plan.days_of_week->end()) {
      continue;
    }
    auto start = resolve_local(plan.zone, day, plan.start);
    auto end = resolve_local(plan.zone, overnight ? day + days{1} : day, plan.end);
    if (start && end && *start < *end) windows.push_back({*start, *end});
  }
  return windows;
}

}  // namespace

std::optional<Instant> resolve_local(const TimeZone& zone, local_days date, minutes time_of_day) {
  auto local = std::chrono::local_seconds{date} + time_of_day;
  auto found = zone.first_instant_showing(local);
  if (!found) found = zone.first_instant_showing(local + hours{1});
  if (!found) return std::nullopt;
  return Instant{*found};
}

std::vector<Window> windows_for_date(const Schedule& schedule, Instant at) {
  auto plan = read_plan(schedule);
  if (!plan) return {};
  return windows_around(*plan, at);
}

std::optional<Window> current_window(const Schedule& schedule, Instant now) {
  if (!schedule.enabled) return std::nullopt;
  for (const Window& w : windows_for_date(schedule, now)) {
    if (w.start <= now && now < w.end) return w;
  }
  return std::nullopt;
}

std::optional<Instant> next_window_start(const Schedule& schedule, Instant now) {
  if (!schedule.enabled) return std::nullopt;
  auto plan = read_plan(schedule);
  if (!plan) return std::nullopt;
  // Nine days from the day before today's: every weekly window that starts
  // within the next seven days lies in them.
  std::optional<Instant> earliest;
  for (int k = 0; k <= 8; ++k) {
    for (const Window& w : windows_around(*plan, now + days{k})) {
      if (w.start > now && (!earliest || w.start < *earliest)) earliest = w.start;
    }
  }
  return earliest;
}

}  // namespace quellin
