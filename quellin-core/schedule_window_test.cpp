#include "quellin-core/schedule_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellin {
namespace {

using namespace std::chrono;

Instant at(const char* text) { return *parse_rfc3339(text); }

Window window(const char* start, const char* end) { return {at(start), at(end)}; }

Schedule weekly(std::string start, std::string end, std::vector<std::uint8_t> days,
                std::string zone = "UTC") {
  Schedule s;
  s.name = "test";
  s.start_time = std::move(start);
  s.end_time = std::move(end);
  s.days_of_week = std::move(days);
  s.timezone = std::move(zone);
  return s;
}

const std::vector<std::uint8_t> kEveryDay = {1, 2, 3, 4, 5, 6, 7};

// 2025-03-03 is a Monday; 2025-03-30 and 2025-10-26 are the Sundays on
// which Berlin's clocks are set forward and back.

TEST(ScheduleWindow, CurrentWindowContainsNowFromStartUpToEnd) {
  Schedule day_shift = weekly("09:00", "17:00", {1});
  Window monday = window("2025-03-03T09:00:00Z", "2025-03-03T17:00:00Z");
  Schedule night = weekly("22:00", "06:00", {1}, "Europe/Berlin");
  Window monday_night = window("2025-03-03T21:00:00Z", "2025-03-04T05:00:00Z");
  // The texts schedule.upsert takes with one digit.
  Schedule short_texts = weekly("9:5", "17:0", {1});

  struct Case {
    const Schedule* schedule;
    const char* now;
    std::optional<Window> want;
  };
  const Case cases[] = {
      {&day_shift, "2025-03-03T12:00:00Z", monday},
      {&day_shift, "2025-03-03T09:00:00Z", monday},  // the start is inside
      {&day_shift, "2025-03-03T08:59:59.999999999Z", std::nullopt},
      {&day_shift, "2025-03-03T17:00:00Z", std::nullopt},  // the end is not
      {&day_shift, "2025-03-04T12:00:00Z", std::nullopt},  // Tuesday
      // Overnight: found on Tuesday as Monday's window; Monday morning has none.
      {&night, "2025-03-04T02:00:00Z", monday_night},  // Tuesday 03:00 local
      {&night, "2025-03-03T21:00:00Z", monday_night},
      {&night, "2025-03-03T02:00:00Z", std::nullopt},  // Monday 03:00 local
      {&night, "2025-03-04T05:00:00Z", std::nullopt},
      {&short_texts, "2025-03-03T09:05:00Z", window("2025-03-03T09:05:00Z", "2025-03-03T17:00:00Z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(current_window(*c.schedule, at(c.now)), c.want);
  }
}

TEST(ScheduleWindow, EqualTimesMakeAWholeDayAndTheOpeningWindowWins) {
  Schedule s = weekly("08:00", "08:00", kEveryDay);
  Instant now = at("2025-03-04T08:00:00Z");
  EXPECT_EQ(windows_for_date(s, now),
            (std::vector<Window>{window("2025-03-03T08:00:00Z", "2025-03-04T08:00:00Z"),
                                 window("2025-03-04T08:00:00Z", "2025-03-05T08:00:00Z")}));
  EXPECT_EQ(current_window(s, now), window("2025-03-04T08:00:00Z", "2025-03-05T08:00:00Z"));
  // Just before, yesterday's window still holds and comes first.
  EXPECT_EQ(current_window(s, now - 1ns), window("2025-03-03T08:00:00Z", "2025-03-04T08:00:00Z"));
}

TEST(ScheduleWindow, FollowsTheClockChangesOfTheZone) {
  constexpr std::uint8_t kSaturday = 6;
  constexpr std::uint8_t kSunday = 7;
  struct Case {
    const char* start;
    const char* end;
    std::uint8_t weekday;  // the only day listed, so only that day's window shows
    const char* noon;      // midday UTC of that day
    std::vector<Window> want;
  };
  const Case cases[] = {
      // Clocks forward 02:00 -> 03:00: skipped times move on by an hour.
      {"02:30", "04:00", kSunday, "2025-03-30T12:00:00Z",
       {window("2025-03-30T01:30:00Z", "2025-03-30T02:00:00Z")}},  // 03:30 to 04:00 local
      {"02:10", "02:50", kSunday, "2025-03-30T12:00:00Z",
       {window("2025-03-30T01:10:00Z", "2025-03-30T01:50:00Z")}},  // 03:10 to 03:50 local
      {"02:30", "03:15", kSunday, "2025-03-30T12:00:00Z", {}},     // 03:30 is after 03:15
      // Clocks back 03:00 -> 02:00: a time shown twice is taken the first time.
      {"02:30", "04:00", kSunday, "2025-10-26T12:00:00Z",
       {window("2025-10-26T00:30:00Z", "2025-10-26T03:00:00Z")}},
      // Overnight across the change: 7 hours in spring, 9 in autumn, else 8.
      {"22:00", "06:00", kSaturday, "2025-03-29T12:00:00Z",
       {window("2025-03-29T21:00:00Z", "2025-03-30T04:00:00Z")}},
      {"22:00", "06:00", kSaturday, "2025-10-25T12:00:00Z",
       {window("2025-10-25T20:00:00Z", "2025-10-26T05:00:00Z")}},
      {"22:00", "06:00", kSaturday, "2025-03-22T12:00:00Z",
       {window("2025-03-22T21:00:00Z", "2025-03-23T05:00:00Z")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end + " on " + c.noon);
    Schedule s = weekly(c.start, c.end, {c.weekday}, "Europe/Berlin");
    EXPECT_EQ(windows_for_date(s, at(c.noon)), c.want);
  }
}

TEST(ScheduleWindow, ResolvesLocalTimesWithOneHourOfGrace) {
  TimeZone berlin = *TimeZone::find("Europe/Berlin");
  // Troll's clocks jump two hours, 01:00 -> 03:00, on 30 March 2025.
  TimeZone troll = *TimeZone::find("Antarctica/Troll");
  local_days spring{year{2025} / March / 30};
  local_days autumn{year{2025} / October / 26};
  struct Case {
    const TimeZone* zone;
    local_days day;
    minutes time;
    std::optional<Instant> want;
  };
  const Case cases[] = {
      {&berlin, spring, 2h + 30min, at("2025-03-30T01:30:00Z")},
      {&berlin, spring, 1h + 59min, at("2025-03-30T00:59:00Z")},
      {&berlin, autumn, 2h + 30min, at("2025-10-26T00:30:00Z")},
      {&troll, spring, 1h + 30min, std::nullopt},  // 02:30 is still in the gap
      {&troll, spring, 2h + 30min, at("2025-03-30T01:30:00Z")},
      // Carrying into the next day: a skipped 23:30 would show as 00:30.
      {&berlin, local_days{year{2025} / January / 1}, 23h + 30min, at("2025-01-01T22:30:00Z")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_local(*c.zone, c.day, c.time), c.want);
  }
}

TEST(ScheduleWindow, UnreadableTimesGiveNoWindowOnAnyDay) {
  for (const char* bad : {"24:00", "9:5x", "09:00:00", ""}) {
    SCOPED_TRACE(bad);
    for (Schedule s : {weekly(bad, "17:00", kEveryDay), weekly("09:00", bad, kEveryDay)}) {
      EXPECT_TRUE(windows_for_date(s, at("2025-03-03T12:00:00Z")).empty());
      EXPECT_EQ(next_window_start(s, at("2025-03-03T12:00:00Z")), std::nullopt);
    }
  }
}

TEST(ScheduleWindow, UnknownZonesCountAsUtc) {
  Instant now = at("2025-07-07T12:00:00Z");  // a Monday in Berlin's summer time
  auto utc_windows = windows_for_date(weekly("09:00", "17:00", {1}, "UTC"), now);
  ASSERT_EQ(utc_windows.size(), 1u);
  for (const char* zone : {"utc", "Mars/Olympus", "../../etc/passwd", "/etc/localtime", ""}) {
    SCOPED_TRACE(zone);
    EXPECT_EQ(windows_for_date(weekly("09:00", "17:00", {1}, zone), now), utc_windows);
  }
  EXPECT_NE(windows_for_date(weekly("09:00", "17:00", {1}, "Europe/Berlin"), now), utc_windows);
}

TEST(ScheduleWindow, DisabledOrDaylessSchedulesHaveNoWindows) {
  Instant now = at("2025-03-03T12:00:00Z");
  Schedule disabled = weekly("09:00", "17:00", kEveryDay);
  disabled.enabled = false;
  EXPECT_EQ(current_window(disabled, now), std::nullopt);
  EXPECT_EQ(next_window_start(disabled, now), std::nullopt);

  for (const std::vector<std::uint8_t>& days :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 8, 255}}) {
    Schedule s = weekly("09:00", "17:00", days);
    EXPECT_TRUE(windows_for_date(s, now).empty());
    EXPECT_EQ(current_window(s, now), std::nullopt);
    EXPECT_EQ(next_window_start(s, now), std::nullopt);
  }
}

TEST(ScheduleWindow, NextStartIsTheEarliestStrictlyAfterNow) {
  Schedule monday = weekly("09:00", "17:00", {1});
  struct Case {
    const char* now;
    const char* want;
  };
  const Case cases[] = {
      {"2025-03-03T10:00:00Z", "2025-03-10T09:00:00Z"},  // today's start has passed
      {"2025-03-03T09:00:00Z", "2025-03-10T09:00:00Z"},  // one starting now does not count
      {"2025-03-03T08:59:59Z", "2025-03-03T09:00:00Z"},
      {"2025-03-02T23:00:00Z", "2025-03-03T09:00:00Z"},
      {"2025-03-09T12:00:00Z", "2025-03-10T09:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(next_window_start(monday, at(c.now)), at(c.want));
  }
  // Of several days, the nearest; overnight windows of yesterday do not count.
  Schedule nights = weekly("22:00", "06:00", {2, 5});
  EXPECT_EQ(next_window_start(nights, at("2025-03-05T01:00:00Z")), at("2025-03-07T22:00:00Z"));
}

TEST(ScheduleWindow, TheZoneDecidesTheDate) {
  // Monday 05:00 in Tokyo is Sunday 20:00 in UTC.
  Schedule s = weekly("05:00", "07:00", {1}, "Asia/Tokyo");
  Window want = window("2025-03-02T20:00:00Z", "2025-03-02T22:00:00Z");
  EXPECT_EQ(current_window(s, at("2025-03-02T21:00:00Z")), want);
  EXPECT_EQ(next_window_start(s, at("2025-03-02T12:00:00Z")), want.start);
  EXPECT_EQ(current_window(s, at("2025-03-03T21:00:00Z")), std::nullopt);  // Tuesday there
}

}  // namespace
}  // namespace quellin
