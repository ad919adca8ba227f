/*
 * Pins the exact wording of the error texts by comparing whole strings. The first three tests
 * cover the pieces (the name of a found value, the digits of a double, the quoting of a string),
 * the last one the messages built around them. Each case stands alone, with no state shared
 * between the tests.
 */
#include "quellin-core/json/messages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quellin::json {
namespace {

TEST(Messages, FoundTextNamesEachKindOfValue) {
  struct Case {
    Value value;
    std::string text;
  };
  // The largest u64 is here because a detour through a double would print 18446744073709551616 and
  // one through a signed integer a negative number.
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {Value(7), "integer `7`"},
      {Value(-5), "integer `-5`"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {Value(25.0), "floating point `25.0`"},
      {Array{1}, "sequence"},
      {Object{}, "map"},
      {"25", "string \"25\""},
  };
  for (const auto& c : cases) EXPECT_EQ(found_text(c.value), c.text);
}

TEST(Messages, FloatTextIsPlainBetweenTenToTheMinusFiveAndTenToTheSixteen) {
  struct Case {
    double value;
    std::string text;
  };
  // Both bounds are tested from either side: 1e-5 is plain but 9.9e-6 is not, and
  // 9999999999999998.0, the last double below 1e16, is plain while 1e16 has an exponent.
  const Case cases[] = {
      {25.0, "25.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.9e-6, "9.9e-6"},
      {1.5e-7, "1.5e-7"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {2.5e16, "2.5e+16"},
      {1e20, "1e+20"},
      {-1.8446744073709552e19, "-1.8446744073709552e+19"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(Messages, QuotedTextEscapesWhatWouldNotShow) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The NUL case gives its length, since a string built from the bare literal would end before the
  // NUL and be empty.
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"caf\xC3\xA9 '", "\"caf\xC3\xA9 '\""},           // printable text and the apostrophe stay
      {"\xC2\xA0", R"("\u{a0}")"},                       // no-break space
      {"\xE2\x80\x8B", R"("\u{200b}")"},                 // zero-width space
      {"e\xCC\x81", R"("e\u{301}")"},                    // combining acute accent
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},      // emoji
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_text(c.text), c.quoted);
}

// `25.0` fails by its type, `-5` by its value: an integer, but outside u32.
TEST(Messages, PatternsOfTheDecodingErrors) {
  EXPECT_EQ(invalid_type(Value(25.0), "u32"), "invalid type: floating point `25.0`, expected u32");
  EXPECT_EQ(invalid_value(Value(-5), "u32"), "invalid value: integer `-5`, expected u32");
  EXPECT_EQ(missing_field("minutes"), "missing field `minutes`");
  EXPECT_EQ(duplicate_field("limit"), "duplicate field `limit`");
  EXPECT_EQ(invalid_length(8, "struct Schedule with 9 elements"),
            "invalid length 8, expected struct Schedule with 9 elements");
}

}  // namespace
}  // namespace quellin::json
