#include "quellin-core/time_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quellin {
namespace {

using namespace std::chrono;

// 2026-03-01T08:00:05 UTC.
const Instant kBase = Instant{sys_days{year{2026} / March / 1}} + hours{8} + seconds{5};

TEST(TimeText, WritesTheFewestFractionDigitsThatHoldTheValue) {
  struct Case {
    nanoseconds sub;
    const char* store;
    const char* json;
  };
  const Case cases[] = {
      {0ns, "2026-03-01T08:00:05+00:00", "2026-03-01T08:00:05Z"},
      {1ms, "2026-03-01T08:00:05.001+00:00", "2026-03-01T08:00:05.001Z"},
      {120ms, "2026-03-01T08:00:05.120+00:00", "2026-03-01T08:00:05.120Z"},
      {1us, "2026-03-01T08:00:05.000001+00:00", "2026-03-01T08:00:05.000001Z"},
      {100ns, "2026-03-01T08:00:05.000000100+00:00", "2026-03-01T08:00:05.000000100Z"},
      {123456700ns, "2026-03-01T08:00:05.123456700+00:00", "2026-03-01T08:00:05.123456700Z"},
      {999999999ns, "2026-03-01T08:00:05.999999999+00:00", "2026-03-01T08:00:05.999999999Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    Instant t = kBase + c.sub;
    EXPECT_EQ(format_store_time(t), c.store);
    EXPECT_EQ(format_json_time(t), c.json);
    EXPECT_EQ(parse_rfc3339(c.store), t);
    EXPECT_EQ(parse_rfc3339(c.json), t);
  }
}

TEST(TimeText, RoundTripsAcrossTheWholeRange) {
  const Instant cases[] = {
      Instant{},                                    // the epoch
      Instant{nanoseconds{-1}},                     // just before it
      Instant{sys_days{year{1678} / January / 1}},  // first readable year
      Instant{sys_days{year{2262} / January / 1}} - 1ns,
      Instant{sys_days{year{2024} / February / 29}} + 23h + 59min + 59s + 1ms,
  };
  for (Instant t : cases) {
    SCOPED_TRACE(format_store_time(t));
    EXPECT_EQ(parse_rfc3339(format_store_time(t)), t);
    EXPECT_EQ(parse_rfc3339(format_json_time(t)), t);
  }
  EXPECT_EQ(format_json_time(Instant{nanoseconds{-1}}), "1969-12-31T23:59:59.999999999Z");
  // The clock's own ends still format, though their years do not read back.
  EXPECT_EQ(format_json_time(Instant::min()), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(format_json_time(Instant::max()), "2262-04-11T23:47:16.854775807Z");
}

TEST(TimeText, FoldsAnyOffsetIntoUtc) {
  struct Case {
    const char* text;
    Instant want;
  };
  const Case cases[] = {
      {"2026-03-01T09:00:05+01:00", kBase},
      {"2026-03-01T02:30:05-05:30", kBase},
      {"2026-03-01T08:00:05-00:00", kBase},
      {"2026-03-01t08:00:05z", kBase},
      {"2026-03-01 08:00:05Z", kBase},
      // The offset may carry the instant into another day, month and year.
      {"2026-01-01T00:30:00+01:00", Instant{sys_days{year{2025} / December / 31}} + 23h + 30min},
      {"2025-12-31T23:30:00.5-23:59",
       Instant{sys_days{year{2026} / January / 1}} + 23h + 29min + 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.want);
  }
}

TEST(TimeText, ReadsFractionsOfAnyLengthAndDropsDigitsPastNanoseconds) {
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:05.1Z"), kBase + 100ms);
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:05.12345Z"), kBase + 123450us);
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:05.000000000Z"), kBase);
  // Extra digits round down, so that the time order of such texts is kept.
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:05.1234567899Z"), kBase + 123456789ns);
  EXPECT_EQ(parse_rfc3339("2026-03-01T08:00:05.999999999999999999999Z"),
            kBase + 999999999ns);
}

TEST(TimeText, RejectsMalformedAndImpossibleTexts) {
  const char* cases[] = {
      "",
      "2026-03-01",
      "2026-03-01T08:00Z",             // no seconds
      "2026-03-01T08:00:05",           // no offset
      "2026-03-01T08:00:05.Z",         // point without digits
      "2026-03-01T08:00:05.12a Z",
      "2026-03-01T08:00:05+0100",      // offset without colon
      "2026-03-01T08:00:05+01",
      "2026-03-01T08:00:05+24:00",
      "2026-03-01T08:00:05+01:60",
      "2026-03-01T08:00:05Zjunk",
      " 2026-03-01T08:00:05Z",
      "2026-03-01T08:00:05Z ",
      "2026-03-01  08:00:05Z",
      "2026-03-01_08:00:05Z",
      "26-03-01T08:00:05Z",
      "2026-3-01T08:00:05Z",
      "2026-03-01T8:00:05Z",
      "+2026-03-01T08:00:05Z",
      "2026-02-30T08:00:05Z",          // no such day
      "2025-02-29T08:00:05Z",          // not a leap year
      "2100-02-29T08:00:05Z",
      "2026-13-01T08:00:05Z",
      "2026-00-01T08:00:05Z",
      "2026-03-00T08:00:05Z",
      "2026-04-31T08:00:05Z",
      "2026-03-01T24:00:00Z",
      "2026-03-01T08:60:00Z",
      "2026-03-01T23:59:60Z",          // leap second
      "2026-03-01T08：00:05Z",       // full-width colon
      "２026-03-01T08:00:05Z",        // full-width digit
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_rfc3339(text), std::nullopt);
  }
  EXPECT_EQ(parse_rfc3339(std::string_view("2026-03-01T08:00:05Z\0", 21)), std::nullopt);
}

TEST(TimeText, YearsTheClockCannotHoldDoNotParse) {
  const char* out_of_range[] = {
      "1677-12-31T23:59:59Z", "2262-01-01T00:00:00Z", "0000-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z", "1677-09-21T00:12:44Z",  // inside the clock, but its year is not
      // Within the years as written, outside them once the offset is applied:
      // the UTC text written from them would not read back.
      "1678-01-01T00:00:00+23:59", "1678-01-01T00:00:00+00:01", "1678-01-01T00:00:00.5+00:01",
      "2261-12-31T23:59:59.999999999-23:59", "2261-12-31T23:59:00-00:01",
  };
  for (const char* text : out_of_range) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_rfc3339(text), std::nullopt);
  }
  // The ends of the readable range, with the offsets that keep them inside.
  const std::pair<const char*, const char*> edges[] = {
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00+00:00"},
      {"1678-01-01T00:01:00+00:01", "1678-01-01T00:00:00+00:00"},
      {"1678-01-01T00:00:00-23:59", "1678-01-01T23:59:00+00:00"},
      {"2261-12-31T23:59:59.999999999Z", "2261-12-31T23:59:59.999999999+00:00"},
      {"2261-12-31T23:58:59.999999999-00:01", "2261-12-31T23:59:59.999999999+00:00"},
      {"2261-12-31T23:59:59+23:59", "2261-12-31T00:00:59+00:00"},
  };
  for (const auto& [text, stored] : edges) {
    SCOPED_TRACE(text);
    auto instant = parse_rfc3339(text);
    ASSERT_TRUE(instant);
    EXPECT_EQ(format_store_time(*instant), stored);
    EXPECT_EQ(parse_rfc3339(format_store_time(*instant)), instant);
  }
}

TEST(TimeText, StoreTextOrderIsTimeOrder) {
  // Within one second the texts carry 0, 3, 6 or 9 digits; the digits and
  // the '+' of the offset still sort like the instants.
  std::vector<Instant> times = {
      kBase,          kBase + 1ns,    kBase + 100ns,  kBase + 1us,   kBase + 1ms,
      kBase + 10ms,   kBase + 999ms,  kBase + 999999999ns, kBase + 1s, kBase - 1ns,
      kBase + 500ms,  kBase + 500ms + 1ns, kBase + 1h, kBase - 1s + 1ms,
  };
  std::sort(times.begin(), times.end());
  for (std::size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(format_store_time(times[i]));
    EXPECT_LT(format_store_time(times[i - 1]), format_store_time(times[i]));
  }
}

}  // namespace
}  // namespace quellin
