#include "quellin-core/time_of_day.h"

#include <gtest/gtest.h>

namespace quellin {
namespace {

using namespace std::chrono_literals;

TEST(TimeOfDay, ReadsHoursAndMinutes) {
  struct Case {
    const char* text;
    std::chrono::minutes want;
  };
  const Case cases[] = {
      {"00:00", 0min},  {"09:00", 9h},       {"23:59", 23h + 59min},
      {"12:05", 12h + 5min},
      // One digit for the hour, the minute or both reads as two.
      {"9:00", 9h},     {"0:30", 30min},     {"9:5", 9h + 5min},
      {"09:5", 9h + 5min}, {"0:0", 0min},    {"23:9", 23h + 9min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_time_of_day(c.text), c.want);
  }
}

TEST(TimeOfDay, RejectsEverythingElse) {
  const char* cases[] = {
      "",       "24:00",  "23:60",   "99:99",    "09:00:00", "9:5x",    "24:0",
      "9:60",   "009:00", "09:000",  " 09:00",   "09:00 ",   "+9:00",   "-1:00",
      "09-00",  "0900",   "09:",     ":30",      "09h00",    "09:00\n", "１0:00",
      "9:+5",   "9: 5",   "9:5 ",    ":",        "9::5",     "9:0:0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_time_of_day(text), std::nullopt);
  }
  EXPECT_EQ(parse_time_of_day(std::string_view("09:00\0", 6)), std::nullopt);
}

}  // namespace
}  // namespace quellin
