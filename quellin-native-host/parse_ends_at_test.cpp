#include "quellin-native-host/parse_ends_at.h"

#include <limits>

#include <gtest/gtest.h>

namespace quellin::native_host {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k2024 = 1704067200000;  // 2024-01-01T00:00:00Z

TEST(ParseEndsAtTest, ReadsEndTimesAsTheyStandWithoutRangeChecks) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> millis;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-02T00:00:00Z", 86'400'000},
      {"1969-12-31T23:59:59Z", -1000},
      {"2024-05-01T09:30:00Z", 1714555800000},
      {"2000-02-29T12:30:15Z", 951827415000},
      {"2000-02-29T12:30:15.5Z", 951827415500},
      {"2024-01-01T00:00:00.123456Z", k2024 + 123},  // finer than a millisecond: cut
      {"2024-01-01T00:00:00+00:00", k2024},
      {"2024-01-01T00:00:00+05:00", k2024},  // any offset after "+" is ignored
      {"2024-01-01T00:00:00", k2024},
      {"+2024-01-01T00:00:00Z", k2024},
      {"2024-01-01-07T00:00:00:99Z", k2024},  // further pieces ignored
      {"2024-01-01T00:00:.5Z", k2024 + 500},
      {"2024-01-01T00:00:5.Z", k2024 + 5000},
      {"2024-01-01T00:00:0.5e1Z", k2024 + 5000},
      {"2024-01-01T00:00:-1Z", k2024 - 1000},
      // No range checks: the fields count on as they stand.
      {"2024-13-01T00:00:00Z", 1735689600000},  // 2025-01-01
      {"2024-03-00T00:00:00Z", 1709164800000},  // 2024-02-29
      {"2024-01-01T25:00:00Z", k2024 + 25 * 3'600'000},
      {"1970-01-01T-1:00:00Z", -3'600'000},
      {"0000-01-01T00:00:00Z", -62167219200000},  // the year before year 1
      {"0000-03-01T00:00:00Z", -62162035200000},
      // Seconds that are not finite saturate.
      {"2024-01-01T00:00:infZ", kMax},
      {"2024-01-01T00:00:INFINITYZ", kMax},
      {"2024-01-01T00:00:-infZ", kMin},
      {"2024-01-01T00:00:1e400Z", kMax},
      {"2024-01-01T00:00:NaNZ", 0},
      {"2024-01-01T00:00:1e-400Z", k2024},
      // Absurd fields wrap around instead of failing.
      {"9223372036854775807-01-01T00:00:00Z", -62198793216000},
      {"1970-01-01T-9223372036854775808:00:00Z", 0},
      {"1970-01-01T00:-9223372036854775808:00Z", 0},
      {"1-1-9223372036854775807T9223372036854775807:9223372036854775807:0Z", -62135773260000},
      // Nothing.
      {"-0001-01-01T00:00:00Z", std::nullopt},  // a negative year leaves an empty first piece
      {"2024-01-01T00:00:00-05:00", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00Z", std::nullopt},
      {"2024-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00z", std::nullopt},
      {"9223372036854775808-01-01T00:00:00Z", std::nullopt},
      {"2024-+1-01T00:00:00Z", k2024},
      {"2024-1a-01T00:00:00Z", std::nullopt},
      {"2024--1-01T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00: 1Z", std::nullopt},
      {"2024-01-01T00:00:0x10Z", std::nullopt},
      {"2024-01-01T00:00:1e+Z", std::nullopt},
      {"2024-01-01T00:00:.Z", std::nullopt},
      {"2024-01-01T00:00:infinZ", std::nullopt},
      {"2024-01-01T00:00:", std::nullopt},
      {"T::", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ends_at(std::string_view(c.text)), c.millis) << c.text;
}

TEST(ParseEndsAtTest, OnlyATextIsRead) {
  const json::Value text("1970-01-02T00:00:00Z");
  EXPECT_EQ(parse_ends_at(&text), 86'400'000);
  for (const json::Value& other : {json::Value(), json::Value(86'400'000), json::Value(true),
                                   json::Value(json::Array{text})}) {
    EXPECT_EQ(parse_ends_at(&other), std::nullopt);
  }
  EXPECT_EQ(parse_ends_at(static_cast<const json::Value*>(nullptr)), std::nullopt);
}

}  // namespace
}  // namespace quellin::native_host
