/*
 * Runs the column readers and writers over small tables of texts. The refused texts matter as much
 * as the accepted ones, since they mark how strict the readers are.
 */
#include "quellin-service/store/json_columns.h"

#include <gtest/gtest.h>

namespace quellin {
namespace {

TEST(JsonColumnsTest, StringListsAreExactlyOneArrayOfStrings) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> list;
  };
  // Duplicates are kept, and one wrong element refuses the whole list. A second value or a comma
  // after the array is refused too, as is a leading form feed, which C counts as white space but
  // JSON does not.
  const Case cases[] = {
      {R"(["a","b"])", true, {"a", "b"}},
      {" \t\r\n[\"a\"] \n", true, {"a"}},
      {"[]", true, {}},
      {R"(["a","a"])", true, {"a", "a"}},
      {"", false, {}},
      {"null", false, {}},
      {R"("a")", false, {}},
      {"[1]", false, {}},
      {R"(["a",null])", false, {}},
      {R"(["a"] [])", false, {}},
      {R"(["a"],)", false, {}},
      {"\f[\"a\"]", false, {}},
      {"\xC2\xA0[\"a\"]", false, {}},  // no-break space is not JSON white space
      {R"(["a")", false, {}},
  };
  for (const Case& c : cases) {
    auto list = parse_string_list(c.text);
    EXPECT_EQ(list.has_value(), c.ok) << c.text;
    // A wrong outcome is already reported above; this keeps a failed result from being read.
    if (list && c.ok) {
      EXPECT_EQ(*list, c.list) << c.text;
    }
  }
}

TEST(JsonColumnsTest, DayListsHoldIntegersFrom0To255) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::uint8_t> days;
  };
  // 255 is the largest value an 8-bit element holds, so 256 is refused and not wrapped to 0. 1.0
  // and 1e0 equal one but are not written as integers.
  const Case cases[] = {
      {"[1,2,7]", true, {1, 2, 7}},
      {"[0,255]", true, {0, 255}},
      {" [ 3 ] ", true, {3}},
      {"[256]", false, {}},
      {"[300]", false, {}},
      {"[-1]", false, {}},
      {"[1.0]", false, {}},
      {"[1e0]", false, {}},
      {R"(["1"])", false, {}},
      {"1", false, {}},
      {"monday", false, {}},
  };
  for (const Case& c : cases) {
    auto days = parse_day_list(c.text);
    EXPECT_EQ(days.has_value(), c.ok) << c.text;
    if (days && c.ok) {
      EXPECT_EQ(*days, c.days) << c.text;
    }
  }
}

TEST(JsonColumnsTest, WritesCompactArraysInListOrder) {
  const std::vector<std::string> ids{"01B", "01A", "q\"uote"};
  // 01B stays ahead of 01A: nothing is sorted.
  EXPECT_EQ(string_list_json(ids).value(), R"(["01B","01A","q\"uote"])");
  EXPECT_EQ(string_list_json({}).value(), "[]");
  EXPECT_EQ(day_list_json(std::vector<std::uint8_t>{7, 1, 0, 255}), "[7,1,0,255]");
  EXPECT_EQ(day_list_json({}), "[]");
  // A text that is not UTF-8 has no JSON form and is refused, not mangled.
  const std::vector<std::string> broken{"\xFF"};
  EXPECT_FALSE(string_list_json(broken));
}

}  // namespace
}  // namespace quellin
